#!/usr/bin/env python3
"""The ammunition rules of weapon items, written apart from the engine to check it.

The world generator: state = state * 214013 + 2531011 (mod 2**32), a draw is the top 15 bits
of the new state (0 .. 32767). Remainders take the sign of the dividend; rounding takes
halves away from zero.

Prints one case per line:
  resolve NAME SEED STOCK CLIP MIN MAX CLIPSIZE MAXAMMO -> OUTSTOCK OUTCLIP STATEAFTER
  drop NAME SEED MIN MAX CLIPSIZE -> OUTSTOCK OUTCLIP STATEAFTER
The named cases come first, then COUNT random ones (argument 1) from SEED (argument 2)."""

import math
import random
import sys


class Generator:
    def __init__(self, state):
        self.state = state

    def draw(self):
        self.state = (self.state * 214013 + 2531011) % 2**32
        return self.state >> 17


def c_mod(a, b):
    r = abs(a) % abs(b)
    return -r if a < 0 else r


def round_away(x):
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


def half_to_full_clip(clip_size, gen):
    r = gen.draw() / 32768.0
    return round_away((1.0 + r) * (clip_size - 1.0) * 0.5) + 1


def resolve(stock, clip, lo, hi, clip_size, max_ammo, gen):
    total = stock
    if total == 0:
        if lo != 0 or hi != 0:
            total = hi if lo == hi else c_mod(gen.draw(), hi - lo) + lo
        else:
            total = half_to_full_clip(clip_size, gen)
    total = min(total, max_ammo)
    if clip == 0 and total >= 0:
        in_clip = min(total, clip_size)
        return total - in_clip, in_clip
    return total, min(clip, clip_size)


def soldier_drop(lo, hi, clip_size, gen):
    if lo != 0 or hi != 0:
        low, high = min(lo, hi), max(lo, hi)
        if high < 0:
            return 0, 0
        total = low if lo == hi else c_mod(gen.draw(), high - low) + low
        if total < 1:
            return 0, 0
        c = c_mod(gen.draw(), clip_size) if clip_size != 0 else 0
        return (total - c if total >= c else 0), min(c, total)
    n = half_to_full_clip(clip_size, gen)
    c = round_away((gen.draw() / 65536.0 + 0.25) * n)
    return n - c, c


def resolve_line(name, seed, stock, clip, lo, hi, clip_size, max_ammo):
    gen = Generator(seed)
    out = resolve(stock, clip, lo, hi, clip_size, max_ammo, gen)
    return f"resolve {name} {seed} {stock} {clip} {lo} {hi} {clip_size} {max_ammo} -> {out[0]} {out[1]} {gen.state}"


def drop_line(name, seed, lo, hi, clip_size):
    gen = Generator(seed)
    out = soldier_drop(lo, hi, clip_size, gen)
    return f"drop {name} {seed} {lo} {hi} {clip_size} -> {out[0]} {out[1]} {gen.state}"


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    print(resolve_line("one_draw", 1, 0, 0, 10, 20, 5, 100))
    print(resolve_line("both_bounds_0", 1, 0, 0, 0, 0, 10, 100))
    print(resolve_line("equal_bounds", 1, 0, 0, 7, 7, 5, 100))
    print(resolve_line("reversed_bounds", 77, 0, 0, 20, 10, 30, 100))
    print(resolve_line("carried_stock", 1, 12, 3, 10, 20, 5, 100))
    print(resolve_line("empty_marks", 1, -1, -1, 0, 0, 5, 30))
    print(drop_line("two_draws", 1, 10, 20, 8))
    print(drop_line("both_bounds_0", 1, 0, 0, 10))
    print(drop_line("equal_bounds", 5, 9, 9, 4))
    print(drop_line("below_zero", 1, -5, -2, 8))
    for i in range(count):
        seed = rng.randrange(2**32)
        if i % 2 == 0:
            lo, hi = (0, 0) if rng.random() < 0.3 else (rng.randint(-20, 120), rng.randint(-20, 120))
            stock = 0 if rng.random() < 0.6 else rng.randint(-1, 150)
            clip = 0 if rng.random() < 0.6 else rng.randint(-1, 40)
            print(resolve_line(f"random{i}", seed, stock, clip, lo, hi, rng.randint(1, 40), rng.randint(0, 200)))
        else:
            lo, hi = (0, 0) if rng.random() < 0.3 else (rng.randint(-20, 120), rng.randint(-20, 120))
            print(drop_line(f"random{i}", seed, lo, hi, rng.randint(0, 40)))


if __name__ == "__main__":
    main()
