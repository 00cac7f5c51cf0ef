#!/usr/bin/env python3
"""An independent reader and writer of project container files, written from
the format's tables: little-endian, packed; a 316-byte header, blocks, and a
directory of 96-byte records.

  kestproject_tool.py read FILE
      prints "header MAGIC VERSION DIROFFSET COUNT", then one line per
      directory record: "entry ID TYPE DATAOFF DATASIZE INFOOFF INFOSIZE
      UUIDHEX DATAHEX INFOHEX".
  kestproject_tool.py write FILE TYPE:DATAHEX:INFOHEX ...
      writes the entries the old way: magic 0x2A43E198, every data block
      over the previous directory when the file ends with it, the info block
      at the end of the file, a new directory behind it, then the header.
"""
import os
import struct
import sys

HEADER = 316
RECORD = 96


def read(path):
    with open(path, 'rb') as f:
        data = f.read()
    magic, version = struct.unpack_from('<Ii', data, 0)
    diroff, count = struct.unpack_from('<qi', data, 48)
    print('header %d %d %d %d' % (magic, version, diroff, count))
    for i in range(count):
        r = diroff + i * RECORD
        eid, infooff, dataoff, datasize, typ, infosize = struct.unpack_from('<iqqqiq', data, r)
        uuid = data[r + 40:r + 56]
        print('entry %d %d %d %d %d %d %s %s %s' % (
            eid, typ, dataoff, datasize, infooff, infosize, uuid.hex().upper(),
            data[dataoff:dataoff + datasize].hex() or '-', data[infooff:infooff + infosize].hex() or '-'))


def write(path, descriptions):
    entries = []
    buf = bytearray(HEADER)
    diroff = 0
    for n, description in enumerate(descriptions):
        typ, datahex, infohex = description.split(':')
        block, info = bytes.fromhex(datahex), bytes.fromhex(infohex)
        if len(buf) - RECORD * len(entries) == diroff and entries:
            start = diroff
        else:
            start = len(buf)
        if len(buf) < start + len(block):
            buf.extend(b'\0' * (start + len(block) - len(buf)))
        buf[start:start + len(block)] = block
        # The info block goes to the end of the file, never into the old
        # directory that a short data block left behind.
        infooff = len(buf)
        buf.extend(b'\0' * len(info))
        buf[infooff:infooff + len(info)] = info
        uuid = bytes((n * 17 + k) & 255 for k in range(16))
        entries.append((n + 1, infooff, start, len(block), int(typ), len(info), uuid))
        diroff = len(buf)
        for e in entries:
            rec = struct.pack('<iqqqiq', e[0], e[1], e[2], e[3], e[4], e[5]) + e[6] + bytes(40)
            buf.extend(rec)
        struct.pack_into('<Ii', buf, 0, 0x2A43E198, 2)
        struct.pack_into('<qi', buf, 48, diroff, len(entries))
    with open(path, 'wb') as f:
        f.write(buf)


if __name__ == '__main__':
    if sys.argv[1] == 'read':
        read(sys.argv[2])
    else:
        write(sys.argv[2], sys.argv[3:])
