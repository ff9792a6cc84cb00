#!/usr/bin/python3
"""A PBX printer port of its own on a pseudo-terminal, independent of the
project's simulator: it makes the pseudo-terminal, links its slave's path to
LINK and writes to it what its standard input says, one command a line:

  send TEXT    the bytes of TEXT, with Python's escapes (\\n \\r \\x00 ...)
  noise N      N bytes of noise without a line end (a fixed pseudo-random
               sequence, never LF or CR)

After each command it prints "sent" once the bytes are in the kernel's
buffer.
What the program sends back is read and thrown away. It ends at the end of
its input.

  pty_peer.py LINK
"""
import os
import random
import sys
import threading
import tty


def open_line(link):
    """Makes a raw pseudo-terminal, links LINK to its slave and returns the
    master. The slave stays open here too, so the master never sees a hang-up
    while the program reopens the port."""
    master, slave = os.openpty()
    tty.setraw(slave)
    tmp = link + ".tmp"
    if os.path.lexists(tmp):
        os.unlink(tmp)
    os.symlink(os.ttyname(slave), tmp)
    os.replace(tmp, link)
    return master


def main():
    link = sys.argv[1]
    master = open_line(link)

    def drain():
        while True:
            try:
                if not os.read(master, 4096):
                    return
            except OSError:
                return

    threading.Thread(target=drain, daemon=True).start()
    rng = random.Random(17)
    for line in sys.stdin:
        cmd, _, rest = line.rstrip("\n").partition(" ")
        if cmd == "send":
            data = rest.encode("latin-1").decode("unicode_escape").encode("latin-1")
        elif cmd == "noise":
            data = bytes(rng.choice([b for b in range(256) if b not in (10, 13)])
                         for _ in range(int(rest)))
        else:
            continue
        while data:
            data = data[os.write(master, data):]
        print("sent", flush=True)
    os.unlink(link)


if __name__ == "__main__":
    main()
