#!/usr/bin/python3
"""pyserial as an independent RFC 2217 peer of the project's own code.

  rfc2217_peer.py client URL COUNT
      connects to URL as pyserial's RFC 2217 client at 4800 baud, raises RTS
      and DTR, prints the first COUNT call lines it receives and the CTS state.
  rfc2217_peer.py server PORTFILE LINESFILE SECONDS
      pyserial's RFC 2217 port manager over a loop:// port: writes the port it
      listens on to PORTFILE, and once the client holds RTS up sends the lines
      of LINESFILE (each with LF CR NUL); after SECONDS it prints the speed and
      the RTS and DTR state the client set.
"""
import socket
import sys
import threading
import time

import serial
import serial.rfc2217


def client(url, count):
    port = serial.serial_for_url(url, baudrate=4800, timeout=5)
    port.rts = True
    port.dtr = True
    got = []
    buf = b""
    deadline = time.time() + 20
    while len(got) < count and time.time() < deadline:
        buf += port.read(256)
        while b"\n\r" in buf:
            line, buf = buf.split(b"\n\r", 1)
            line = line.lstrip(b"\0")
            if b"|" in line:
                got.append(line.decode("cp437"))
    for line in got:
        print(line)
    print("cts=%d" % (1 if port.cts else 0))
    port.close()
    return 0 if len(got) == count else 1


def server(portfile, linesfile, seconds):
    ser = serial.serial_for_url("loop://", baudrate=9600, timeout=0.05)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    with open(portfile, "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    conn, _ = listener.accept()
    conn.settimeout(0.05)

    class Connection:  # what the port manager writes its answers to
        def write(self, data):
            conn.sendall(data)

    manager = serial.rfc2217.PortManager(ser, Connection())
    stop = time.time() + seconds
    lines = [l.rstrip("\n") for l in open(linesfile, encoding="cp437")]
    sent = False
    state = ""
    while time.time() < stop:
        try:
            try:
                data = conn.recv(1024)
                if not data:
                    break
                ser.write(b"".join(manager.filter(data)))
            except socket.timeout:
                pass
            if not sent and ser.rts:
                state = "baud=%d rts=%d dtr=%d" % (ser.baudrate, ser.rts, ser.dtr)
                for line in lines:
                    ser.write(line.encode("cp437") + b"\n\r\0")
                sent = True
            data = ser.read(ser.in_waiting or 1)
            if data:
                conn.sendall(b"".join(manager.escape(data)))
            manager.check_modem_lines()
        except OSError:
            break
    print("%s sent=%d" % (state, sent))
    conn.close()
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "client":
        sys.exit(client(sys.argv[2], int(sys.argv[3])))
    sys.exit(server(sys.argv[2], sys.argv[3], float(sys.argv[4])))
