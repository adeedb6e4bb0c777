#!/usr/bin/python3
"""Decodes the DXT1 and DXT5 blocks of the zki benchmark with our decoder and with Pillow's
DDS decoder, in one run, and prints the median time of each and the throughput ratio
(Pillow time / our time; above 1 means ours is faster).

Usage: bench/zki_vs_pillow.py [path to tlm_zki_bench] [rounds]
The default is the release build's build/bench/tlm_zki_bench and 9 rounds. Both sides are
measured in processor time, and the rounds of the two alternate, so that other load on the
machine disturbs them alike."""

import io
import json
import os
import random
import statistics
import struct
import subprocess
import sys
import time

from PIL import Image

SIDE = 1024
FORMATS = {"DXT1": 8, "DXT5": 16}  # bytes a 4x4 block


def benchmark_blocks(count):
    """The block bytes of tlm_zki_bench: the low byte of each output of std::mt19937(5)."""
    state = [5]
    for i in range(1, 624):
        previous = state[-1]
        state.append((1812433253 * (previous ^ (previous >> 30)) + i) & 0xFFFFFFFF)
    generator = random.Random()
    generator.setstate((3, tuple(state) + (624,), None))
    return bytes(generator.getrandbits(32) & 0xFF for _ in range(count))


def dds_file(fourcc, blocks):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000  # caps, height, width, pixel format, linear size
    header = struct.pack("<4sI6I11I", b"DDS ", 124, flags, SIDE, SIDE, len(blocks), 0, 0, *([0] * 11))
    header += struct.pack("<II4s5I", 32, 0x4, fourcc.encode(), 0, 0, 0, 0, 0)
    header += struct.pack("<5I", 0x1000, 0, 0, 0, 0)
    assert len(header) == 128
    return header + blocks


def pillow_seconds(data):
    repeats = 20
    start = time.process_time()
    for _ in range(repeats):
        with Image.open(io.BytesIO(data)) as image:
            image.load()
    return (time.process_time() - start) / repeats


def our_seconds(binary, name):
    out = subprocess.run(
        [binary, f"--benchmark_filter=decodeDxt/{name}$", "--benchmark_min_time=0.2", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    (result,) = json.loads(out)["benchmarks"]
    return result["cpu_time"] * units[result["time_unit"]]


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bench", "tlm_zki_bench")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 9
    blocks = benchmark_blocks((SIDE // 4) ** 2 * max(FORMATS.values()))
    print(f"{'format':8} {'ours ms':>9} {'Pillow ms':>10} {'ratio':>6}")
    for name, block_bytes in FORMATS.items():
        data = dds_file(name, blocks[:(SIDE // 4) ** 2 * block_bytes])
        ours, theirs = [], []
        for _ in range(rounds):
            ours.append(our_seconds(binary, name))
            theirs.append(pillow_seconds(data))
        ours, theirs = statistics.median(ours), statistics.median(theirs)
        print(f"{name:8} {ours * 1e3:9.2f} {theirs * 1e3:10.2f} {theirs / ours:6.2f}")

if __name__ == "__main__":
    main()
