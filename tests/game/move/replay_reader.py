#!/usr/bin/env python3
"""Reads a player move replay file with struct and prints one line per record field of
interest, so that a test can compare the layout with what it wrote. Exits 1 when the file
is not exactly consumed."""

import struct
import sys

STATE = struct.Struct(
    "<i3f3f???x3f?3xfiii"  # pmType .. targetViewHeight (ends at 64)
    "f4xqq?7xq?3xf????fiiii"  # currentViewHeight .. forcedStance (ends at 136)
    "qifi???xI4i4ififfff??2xif?3xff?3x2f"  # foliageTime .. smoothedVelocity (ends at 256)
)
INPUT = struct.Struct("<ff?3xi???xf??2xiff?????3x")
PARAMS = struct.Struct("<i?3xffffffff?3xfIi3f3fQ12ffff?3xffffffiii4fff???xffff")
CLIP = struct.Struct("<iii3f3f3f3fI??2x")

assert STATE.size == 256 and INPUT.size == 48 and PARAMS.size == 232 and CLIP.size == 68


def fmt(values):
    return " ".join(f"{v:g}" if isinstance(v, float) else str(int(v)) for v in values)


def main(path):
    data = open(path, "rb").read()
    (count,) = struct.unpack_from("<I", data, 0)
    print(f"count {count}")
    at = 4
    for i in range(count):
        before = STATE.unpack_from(data, at)
        after = STATE.unpack_from(data, at + 256)
        inp = INPUT.unpack_from(data, at + 512)
        (seconds,) = struct.unpack_from("<f", data, at + 560)
        params = PARAMS.unpack_from(data, at + 564)
        (clips,) = struct.unpack_from("<I", data, at + 796)
        # before: pmType, origin, commandTime, forcedStance, events, aimSpread, smoothedVelocity
        print(f"move {i} before {fmt(before[0:4])} time {before[19]} forced {before[33]} "
              f"events {fmt(before[42:46])} spread {before[50]:g} smoothed {fmt(before[64:66])}")
        print(f"move {i} after {fmt(after[0:4])} time {after[19]} stance {after[16]} lean {after[24]:g}")
        print(f"move {i} input {fmt(inp[0:2])} jump {int(inp[2])} stance {inp[3]} yaw {inp[7]:g} "
              f"breath {int(inp[16])}")
        print(f"move {i} seconds {seconds:g}")
        print(f"move {i} params speed {params[0]} mask {params[12]:#x} maxs {fmt(params[17:20])} "
              f"mantle {params[20]} spread {params[21]:g} breath {fmt(params[46:50])} "
              f"spectator {params[57]:g} scale {params[58]:g}")
        print(f"move {i} clips {clips}")
        at += 800
        for k in range(clips):
            clip = CLIP.unpack_from(data, at)
            print(f"move {i} clip {k} {fmt(clip[0:3])} {fmt(clip[3:6])} {fmt(clip[12:15])} "
                  f"{clip[15]:#x} {int(clip[16])} {int(clip[17])}")
            at += 68
    if at != len(data):
        print(f"left over {len(data) - at} bytes")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
