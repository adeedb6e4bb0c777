#!/usr/bin/env python3
"""An independent 32-bit Mersenne Twister: prints, for a seed and a number of draws, the
engine's 624 state words oldest first, then the next three outputs on a second line."""
import sys

N, M = 624, 397


def seeded(seed):
    x = [seed & 0xFFFFFFFF]
    for i in range(1, N):
        x.append((1812433253 * (x[-1] ^ (x[-1] >> 30)) + i) & 0xFFFFFFFF)
    return x


def draw(x, pos):
    y = (x[pos] & 0x80000000) | (x[(pos + 1) % N] & 0x7FFFFFFF)
    x[pos] = x[(pos + M) % N] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
    z = x[pos]
    z ^= z >> 11
    z ^= (z << 7) & 0x9D2C5680
    z ^= (z << 15) & 0xEFC60000
    z ^= z >> 18
    return z & 0xFFFFFFFF, (pos + 1) % N


def main():
    seed, draws = int(sys.argv[1]), int(sys.argv[2])
    x, pos = seeded(seed), 0
    for _ in range(draws):
        _, pos = draw(x, pos)
    print(" ".join(str(w) for w in x[pos:] + x[:pos]))
    outputs = []
    for _ in range(3):
        out, pos = draw(x, pos)
        outputs.append(str(out))
    print(" ".join(outputs))


if __name__ == "__main__":
    main()
