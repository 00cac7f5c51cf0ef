#!/usr/bin/env python3
"""A stand-in crash-log collector for the packet client tests.

Listens on 127.0.0.1 at a free port, prints the port on one line, accepts one
connection and behaves as the options say. Everything it receives goes to
--out. It exits when the client closes, after --close-after bytes, or when
its parent (the test) closes its standard input.
"""
import argparse
import select
import socket
import struct
import sys
import time

p = argparse.ArgumentParser()
p.add_argument("--no-greeting", action="store_true")
p.add_argument("--sign", type=lambda s: int(s, 0), default=0x82AB)
p.add_argument("--version", type=int, default=19)
p.add_argument("--send", default="", help="hex bytes sent after the greeting")
p.add_argument("--rcvbuf", type=int, default=0)
p.add_argument("--slow", action="store_true", help="read 4 KiB pieces with pauses")
p.add_argument("--pause", type=float, default=0.0, help="seconds before the first read")
p.add_argument("--close-after", type=int, default=-1)
p.add_argument("--out", default="")
a = p.parse_args()

srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
if a.rcvbuf:
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, a.rcvbuf)
srv.bind(("127.0.0.1", 0))
srv.listen(1)
print(srv.getsockname()[1], flush=True)

r, _, _ = select.select([srv, sys.stdin], [], [], 30)
if srv not in r:
    sys.exit(0)
conn, _ = srv.accept()
if not a.no_greeting:
    conn.sendall(struct.pack("<HH", a.sign, a.version) + bytes(64))
if a.send:
    conn.sendall(bytes.fromhex(a.send))
out = open(a.out, "wb") if a.out else None
time.sleep(a.pause)
total = 0
pieces = 0
while a.close_after != 0:
    r, _, _ = select.select([conn, sys.stdin], [], [], 30)
    if not r or sys.stdin in r:
        break
    want = 4096 if a.slow else 65536
    if a.close_after >= 0:
        want = min(want, a.close_after - total)
    data = conn.recv(want) if want > 0 else b""
    if not data:
        break
    total += len(data)
    if out:
        out.write(data)
        out.flush()
    if a.close_after >= 0 and total >= a.close_after:
        break
    pieces += 1
    if a.slow and pieces % 32 == 0:
        time.sleep(0.005)
conn.close()
if out:
    out.close()
