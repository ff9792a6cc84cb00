#!/usr/bin/env python3
"""A PBX printer port on a pseudo-terminal, written apart from the programs.

Makes a pseudo-terminal, links LINK to its slave and waits for the word
"go" on standard input. Then it sends CALLS call lines at BAUD (paced by
the sender, as the PBX's UART would) and, after the last byte of each line,
watches CHARGE_FILE until the call is in it. It prints one line per call:
"call N stored MS" or "call N missing"; then "file ok" when the file holds
every call once, in order, behind its BASE records, else what is wrong.

    pty_pbx_peer.py LINK CHARGE_FILE BASE CALLS BAUD
"""
import os
import sys
import time

from pty_peer import open_line

RECORD = 46


def call_line(i):
    # Columns (from 1): 2 type, 4-6 extension, 8 bar, 10-17 date, 20-24 time,
    # 28-42 number, 46-50 units, 55-61 amount with a decimal comma.
    cols = [" "] * 61

    def put(col, text):
        cols[col - 1:col - 1 + len(text)] = list(text)

    put(2, "G")
    put(4, " 23")
    put(8, "|")
    put(10, "24.12.26")
    put(20, "08:%02d" % (i % 60))
    put(28, number(i))
    put(46, "%5d" % i)
    put(55, "%4d,%02d" % (i * 12 // 100, i * 12 % 100))
    return ("".join(cols) + "\n\r\0").encode("ascii")


def number(i):
    return "0555%06d" % (1000 + i)


def records(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return []
    return [data[k:k + RECORD] for k in range(0, len(data) - RECORD + 1, RECORD)]


def main():
    link, charge, base, calls, baud = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(
        sys.argv[4]), int(sys.argv[5])
    master = open_line(link)
    print("ready", flush=True)
    if sys.stdin.readline().strip() != "go":
        return 2
    byte_time = 10.0 / baud  # start bit, 8 data bits, stop bit
    for i in range(1, calls + 1):
        line = call_line(i)
        start = time.monotonic()
        for k in range(0, len(line), 8):
            left = start + k * byte_time - time.monotonic()
            if left > 0:
                time.sleep(left)
            os.write(master, line[k:k + 8])
        # The PC can read the last byte from here on.
        last_byte = time.monotonic()
        # The PC reads what the PBX sent; nothing is expected back.
        want = (base + i) * RECORD
        stored = None
        while time.monotonic() - last_byte < 5.0:
            try:
                if os.path.getsize(charge) >= want:
                    stored = time.monotonic()
                    break
            except OSError:
                pass
            time.sleep(0.005)
        if stored is None:
            print("call %d missing" % i, flush=True)
            return 1
        print("call %d stored %d" % (i, round((stored - last_byte) * 1000)), flush=True)
    recs = records(charge)
    if len(recs) != base + calls:
        print("file holds %d records, not %d" % (len(recs), base + calls))
        return 1
    for i in range(1, calls + 1):
        rec = recs[base + i - 1]
        got = rec[22:38].split(b"\0")[0].decode("ascii", "replace")
        units = rec[38] | rec[39] << 8
        if rec[1:2] != b"G" or got != number(i) or units != i:
            print("record %d is %r %s %d, not call %d" % (base + i, rec[1:2], got, units, i))
            return 1
    print("file ok", flush=True)
    # Held open until told to end, so the PC never sees the line go away.
    sys.stdin.readline()
    return 0


if __name__ == "__main__":
    sys.exit(main())
