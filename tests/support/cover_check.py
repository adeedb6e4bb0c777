#!/usr/bin/env python3
"""Measures with PIL what a translucent thing drawn over a picture covers: the pixels of a
box that differ between BEFORE and AFTER, and how opaque the thing is there.

    cover_check.py BEFORE AFTER --box X,Y,W,H --colour R,G,B [--tolerance T] [--contrast C]

A pixel is covered when some colour channel moved by more than T (default 12). Its opacity
is how far it moved from the BEFORE colour toward the thing's colour (0 unchanged, 1 the
thing's colour), measured only where the two colours lie at least C (default 48) apart.
Prints one line:

    covered N of M opacity max A mean B box X0,Y0,X1,Y1

(the box of the covered pixels, "none" without any; the opacities 0 without a measured
pixel). Exits 1 when the pictures cannot be read or differ in size."""

import argparse
import sys

from PIL import Image


def ints(text):
    return [int(v) for v in text.split(",")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--box", required=True)
    parser.add_argument("--colour", required=True)
    parser.add_argument("--tolerance", type=float, default=12.0)
    parser.add_argument("--contrast", type=float, default=48.0)
    args = parser.parse_args()

    with Image.open(args.before) as a, Image.open(args.after) as b:
        before, after = a.convert("RGB"), b.convert("RGB")
    if before.size != after.size:
        print(f"sizes {before.size} and {after.size} differ", file=sys.stderr)
        return 1
    x, y, w, h = ints(args.box)
    colour = ints(args.colour)
    crop = (x, y, x + w, y + h)
    old, new = list(before.crop(crop).getdata()), list(after.crop(crop).getdata())

    covered, opacities = 0, []
    left, top, right, bottom = w, h, -1, -1
    for i, (p, q) in enumerate(zip(old, new)):
        if max(abs(s - t) for s, t in zip(p, q)) <= args.tolerance:
            continue
        covered += 1
        px, py = i % w, i // w
        left, top, right, bottom = min(left, px), min(top, py), max(right, px), max(bottom, py)
        towards = [c - s for c, s in zip(colour, p)]
        length = sum(v * v for v in towards)
        if length >= args.contrast * args.contrast:
            opacities.append(sum((t - s) * v for s, t, v in zip(p, q, towards)) / length)

    box = f"{x + left},{y + top},{x + right},{y + bottom}" if covered else "none"
    most = max(opacities) if opacities else 0.0
    mean = sum(opacities) / len(opacities) if opacities else 0.0
    print(f"covered {covered} of {w * h} opacity max {most:.3f} mean {mean:.3f} box {box}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
