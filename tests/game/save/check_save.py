#!/usr/bin/env python3
"""Checks a save file from outside: python3 check_save.py SAVE MAP [DESCRIPTION].

Reads the header with struct and the body with zlib, and prints one line per fault; exits 0
with "ok" when the file is sound."""
import struct
import sys
import zlib

TEXT_FIELDS = {"map name": (32, 256), "program stamp": (288, 256), "campaign": (544, 256),
               "extra text": (800, 64), "description": (864, 256), "save name": (1120, 64)}


def text(header, offset, size):
    field = header[offset:offset + size]
    return field.split(b"\0", 1)[0]


def check(save, bsp):
    faults = []
    if len(save) < 1240:
        return ["file shorter than its header: %d" % len(save)]
    header = save[:1240]
    version, map_crc, body_crc, _save_id = struct.unpack_from("<4I", header, 0)
    body_length, compressed_length = struct.unpack_from("<2I", header, 1232)
    if version != 153:
        faults.append("version %d" % version)
    if map_crc != zlib.crc32(bsp):
        faults.append("map checksum %08x, map crc %08x" % (map_crc, zlib.crc32(bsp)))
    for name, (offset, size) in TEXT_FIELDS.items():
        if header[offset + size - 1] != 0:
            faults.append("%s does not end in zero" % name)
    if header[288:288 + 256] != b"talmora" + bytes(256 - 7):
        faults.append("program stamp %r" % text(header, 288, 256))
    if any(header[16:32]) or any(header[1193:1196]):
        faults.append("reserved bytes are not zero")
    if len(save) < 1240 + compressed_length:
        return faults + ["compressed length %d beyond the file" % compressed_length]
    try:
        body = zlib.decompress(save[1240:1240 + compressed_length])
    except zlib.error as error:
        return faults + ["body does not decompress: %s" % error]
    if len(body) != body_length:
        faults.append("body length %d, header says %d" % (len(body), body_length))
    if body_crc != zlib.crc32(body):
        faults.append("body checksum %08x, body crc %08x" % (body_crc, zlib.crc32(body)))
    if body[:8] != b"TALMSAVE":
        faults.append("magic %r" % body[:8])
    elif struct.unpack_from("<I", body, 8)[0] != 17:
        faults.append("body version %d" % struct.unpack_from("<I", body, 8)[0])
    return faults


def main():
    with open(sys.argv[1], "rb") as f:
        save = f.read()
    with open(sys.argv[2], "rb") as f:
        bsp = f.read()
    faults = check(save, bsp)
    for fault in faults:
        print(fault)
    if not faults:
        print("ok")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
