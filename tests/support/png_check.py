#!/usr/bin/env python3
"""Checks an image file by structure with PIL: its size and mode, the mean colour of
rectangles, that it is not all black, and that two regions differ.

    png_check.py FILE [--size WxH] [--mode MODE] [--rect X,Y,W,H:R,G,B[,A]:TOL]...
                      [--not-black] [--differ X,Y,W,H:X,Y,W,H[:MIN]]...
                      [--against OTHER [--same X,Y,W,H:TOL]... [--changed X,Y,W,H[:MIN]]...]
                      [--alike OTHER:X,Y,W,H:TOL]...
    png_check.py --each FILE [CHECKS]... [--next FILE [CHECKS]...]...

A rectangle's mean must lie within TOL of the colour in every channel given; two regions
differ when their means are more than MIN (default 8) apart in some channel. With another
picture of the same size, a region is the same when its mean lies within TOL of the other's
in every channel, and changed when the two means are more than MIN (default 8) apart in
some channel. A region is alike in OTHER when the mean of the pixels' absolute differences
(over the colour channels) is at most TOL: text drawn with other textures fails it. Works for
any format PIL opens (PNG, JPEG). Prints each failed check and
exits 1 when any failed. With --each it checks several images in one run and writes, for
each, its result and its failures on standard output (see main)."""

import argparse
import sys

from PIL import Image


def ints(text):
    return [int(v) for v in text.split(",")]


def mean(image, box):
    x, y, w, h = box
    if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > image.width or y + h > image.height:
        raise ValueError(f"rectangle {box} outside the {image.width}x{image.height} image")
    region = image.crop((x, y, x + w, y + h))
    bands = region.split()
    count = w * h
    return [sum(band.getdata()) / count for band in bands]


def opened_rgba(path):
    with Image.open(path) as opened:
        opened.load()
        return opened.mode, opened.convert("RGBA")


def failures_of(argv):
    """The failed checks of one image's arguments, each a line naming the file."""
    parser = argparse.ArgumentParser()
    parser.add_argument("file")
    parser.add_argument("--size")
    parser.add_argument("--mode")
    parser.add_argument("--rect", action="append", default=[])
    parser.add_argument("--not-black", action="store_true")
    parser.add_argument("--differ", action="append", default=[])
    parser.add_argument("--against")
    parser.add_argument("--same", action="append", default=[])
    parser.add_argument("--changed", action="append", default=[])
    parser.add_argument("--alike", action="append", default=[])
    args = parser.parse_args(argv)
    if (args.same or args.changed) and not args.against:
        parser.error("--same and --changed need --against")

    failures = []
    mode, image = opened_rgba(args.file)
    if args.mode and mode != args.mode:
        failures.append(f"mode {mode}, expected {args.mode}")
    if args.size:
        width, height = (int(v) for v in args.size.split("x"))
        if image.size != (width, height):
            failures.append(f"size {image.width}x{image.height}, expected {width}x{height}")

    for rect in args.rect:
        box, colour, tolerance = rect.split(":")
        got = mean(image, ints(box))
        want = ints(colour)
        if any(abs(g - w) > float(tolerance) for g, w in zip(got, want)):
            failures.append(f"rect {box}: mean {[round(g, 1) for g in got]}, expected {want} within {tolerance}")

    if args.not_black and image.convert("RGB").getextrema() == ((0, 0), (0, 0), (0, 0)):
        failures.append("the image is all black")

    for pair in args.differ:
        parts = pair.split(":")
        first, second = mean(image, ints(parts[0])), mean(image, ints(parts[1]))
        least = float(parts[2]) if len(parts) > 2 else 8.0
        if max(abs(a - b) for a, b in zip(first, second)) <= least:
            failures.append(f"regions {parts[0]} and {parts[1]} do not differ: {first} against {second}")

    if args.against:
        other = opened_rgba(args.against)[1]
        if other.size != image.size:
            failures.append(f"size {image.width}x{image.height} against {other.width}x{other.height}")
            other = None
        for rect in args.same if other else []:
            box, tolerance = rect.split(":")
            mine, theirs = mean(image, ints(box)), mean(other, ints(box))
            if any(abs(a - b) > float(tolerance) for a, b in zip(mine, theirs)):
                failures.append(f"region {box} is not the same: {mine} against {theirs} within {tolerance}")
        for rect in args.changed if other else []:
            parts = rect.split(":")
            mine, theirs = mean(image, ints(parts[0])), mean(other, ints(parts[0]))
            least = float(parts[1]) if len(parts) > 1 else 8.0
            if max(abs(a - b) for a, b in zip(mine, theirs)) <= least:
                failures.append(f"region {parts[0]} is unchanged: {mine} against {theirs}")

    for alike in args.alike:
        other_file, box, tolerance = alike.rsplit(":", 2)
        other = opened_rgba(other_file)[1]
        x, y, w, h = ints(box)
        a = image.convert("RGB").crop((x, y, x + w, y + h)).tobytes()
        b = other.convert("RGB").crop((x, y, x + w, y + h)).tobytes()
        difference = sum(abs(p - q) for p, q in zip(a, b)) / max(1, len(a))
        if other.size != image.size or difference > float(tolerance):
            failures.append(f"region {box} differs from {other_file}'s by {difference:.1f} on average")

    return [f"{args.file}: {failure}" for failure in failures]


def main(argv):
    if argv[:1] != ["--each"]:
        failures = failures_of(argv)
        for failure in failures:
            print(failure, file=sys.stderr)
        return 1 if failures else 0
    # Several images in one run: for each group, "CODE LENGTH" and a line end, then LENGTH
    # bytes of its failures, on standard output.
    groups = [[]]
    for word in argv[1:]:
        if word == "--next":
            groups.append([])
        else:
            groups[-1].append(word)
    for group in groups:
        try:
            failures = failures_of(group)
        except Exception as error:  # one image's fault fails that image alone
            failures = [f"{group[0] if group else '(no file)'}: {error!r}"]
        text = "".join(f"{failure}\n" for failure in failures).encode()
        sys.stdout.buffer.write(f"{1 if failures else 0} {len(text)}\n".encode() + text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
