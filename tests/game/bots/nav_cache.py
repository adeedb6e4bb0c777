#!/usr/bin/env python3
"""Navigation cache files written and read with the struct module, apart from the engine.

  nav_cache.py write DIR   writes valid.nav and one malformed file per case into DIR and
                           prints the dump of valid.nav
  nav_cache.py dump FILE   reads FILE field by field and prints its dump

A dump has one line per field group; floats are shown as their bit patterns in hex.
"""
import math
import os
import struct
import sys

MAGIC = b"TLMNAV\0\0"
VERSION = 4
KEY = 0x9DEADBEEF


def bits(value):
    return "%08x" % struct.unpack("<I", struct.pack("<f", value))[0]


def valid_graph():
    nodes = [(1.5, -2.25, 3.0), (-100.0, 200.125, -50.0), (0.0, 0.0, 0.0)]
    links = [
        [(1, 12.5, 0, 0.0), (2, 7.25, 0x24, 90.0)],
        [],
        [(i % 3, i * 0.5, i % 64, i * 5.625) for i in range(64)],
    ]
    return {"key": KEY, "version": VERSION, "magic": MAGIC, "step": 16.0, "origin": (-24.5, 8.0),
            "nodes": nodes, "primary": 2, "links": links}


def encode(g):
    """The file's bytes and the offset and size of every field of the first node and link."""
    out = bytearray()
    fields = {}

    def put(name, fmt, *values):
        if name and name not in fields:
            fields[name] = (len(out), struct.calcsize(fmt))
        out.extend(struct.pack(fmt, *values))

    put("magic", "<8s", g["magic"])
    put("version", "<I", g["version"])
    put("key", "<Q", g["key"])
    put("step", "<f", g["step"])
    put("originX", "<f", g["origin"][0])
    put("originY", "<f", g["origin"][1])
    put("count", "<I", g.get("count", len(g["nodes"])))
    put("primary", "<I", g["primary"])
    for x, y, z in g["nodes"]:
        put("x", "<f", x)
        put("y", "<f", y)
        put("z", "<f", z)
    for node_links in g["links"]:
        put("links", "<I", len(node_links))
        for target, cost, kind, yaw in node_links:
            put("target", "<I", target)
            put("cost", "<f", cost)
            put("kind", "<B", kind)
            put("yaw", "<f", yaw)
    return bytes(out), fields


def changed(**changes):
    g = valid_graph()
    g.update(changes)
    return encode(g)[0]


def malformed():
    base, fields = encode(valid_graph())
    cases = {
        "empty": b"",
        "version3": changed(version=3),
        "magic7": changed(magic=b"TLMNAV\1\0"),
        "magic8": changed(magic=b"TLMNAV\0\1"),
        "magic1": changed(magic=b"XLMNAV\0\0"),
        "count-above-limit": changed(count=1000001),
        "primary-above-count": changed(primary=4),
        "links65": changed(links=[[], [(0, 1.0, 0, 0.0)] * 65, []]),
        "target-count": changed(links=[[(3, 1.0, 0, 0.0)], [], []]),
        "step0": changed(step=0.0),
        "step-negative": changed(step=-16.0),
        "step-nan": changed(step=math.nan),
        "step-inf": changed(step=math.inf),
        "origin-nan": changed(origin=(math.nan, 8.0)),
        "origin-inf": changed(origin=(-24.5, -math.inf)),
        "node-nan": changed(nodes=[(1.5, math.nan, 3.0), (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)]),
        "node-inf": changed(nodes=[(1.5, 0.0, 3.0), (0.0, 0.0, 0.0), (0.0, 0.0, math.inf)]),
        "cost-nan": changed(links=[[(1, math.nan, 0, 0.0)], [], []]),
        "yaw-inf": changed(links=[[], [], [(0, 1.0, 16, math.inf)]]),
    }
    # Files that end inside each field (before the one-byte kind).
    for name, (offset, size) in fields.items():
        cases["cut-" + name] = base[:offset + size // 2]
    return cases


def dump(data):
    at = 0

    def take(fmt):
        nonlocal at
        values = struct.unpack_from(fmt, data, at)
        at += struct.calcsize(fmt)
        return values

    magic, version, key = take("<8sIQ")
    assert magic == MAGIC and version == VERSION, (magic, version)
    step, origin_x, origin_y, count, primary = take("<3I2I")
    lines = ["key %x" % key, "step %08x origin %08x %08x" % (step, origin_x, origin_y),
             "nodes %d primary %d" % (count, primary)]
    for i in range(count):
        lines.append("node %d %08x %08x %08x" % ((i,) + take("<3I")))
    for i in range(count):
        (link_count,) = take("<I")
        lines.append("links %d %d" % (i, link_count))
        for _ in range(link_count):
            target, cost, kind, yaw = take("<IIBI")
            lines.append("link %d %08x %d %08x" % (target, cost, kind, yaw))
    assert at == len(data), "trailing bytes"
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        folder = sys.argv[2]
        valid = encode(valid_graph())[0]
        with open(os.path.join(folder, "valid.nav"), "wb") as f:
            f.write(valid)
        for name, data in malformed().items():
            with open(os.path.join(folder, name + ".nav"), "wb") as f:
                f.write(data)
        sys.stdout.write(dump(valid))
    elif len(sys.argv) == 3 and sys.argv[1] == "dump":
        with open(sys.argv[2], "rb") as f:
            sys.stdout.write(dump(f.read()))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
