"""Recomputes the scene's two lookup tables in single precision and prints them as hex.

usage: scene_tables_check.py SHIFT  ->  line 1 the specularity table, line 2 the weights
"""
import math
import struct
import sys


def f(x):
    return struct.unpack('f', struct.pack('f', x))[0]


def specularity(shift):
    table = bytearray(32 * 256)
    for c in range(32):
        if c == 31:
            p = 30.0
        else:
            g = f(f(c * f(0.033333335)) + f(shift))
            a = min(g, 1.0)
            theta = 180.0 - 175.0 * a
            p = -2.3025850929940455 / math.log(math.cos(theta * 0.004363323251406352))
            if g < 0:
                p = 6.643855770798516
        for r in range(256):
            x = f(r * f(0.003921569))
            v = f(math.pow(x, p) * 255.0)
            table[c + 32 * r] = min(255, round(v + 9.313225746154785e-10))
    return table


def weights():
    table = bytearray(32 * 32 * 4)

    def stored(w):
        return max(0, min(255, int(f(255.0 * w) + 9.313225746154785e-10)))

    for j in range(32):
        for i in range(32):
            x = f(f(f(f(i + 0.5) / 32.0) * 2.0) - 1.0)
            y = f(f(f(f(j + 0.5) / 32.0) * 2.0) - 1.0)
            r2 = f(f(x * x) + f(y * y))
            if f(1.0 - r2) > 0:
                n = (x, y, f(math.sqrt(f(1.0 - r2))))
            else:
                length = f(math.sqrt(r2))
                n = (f(x / length), f(y / length), 0.0)
            phi = f(math.atan2(n[1], n[0]))
            u = f(f(phi * f(0.47746482)) - 0.75)
            if u < 0:
                u = f(u + 3.0)
            if u > 3:
                u = f(u - 3.0)
            if u < 1:
                a, b, c = u, f(1.0 - u), 0.0
            elif u < 2:
                a, b, c = f(2.0 - u), 0.0, f(u - 1.0)
            else:
                a, b, c = 0.0, f(u - 2.0), f(3.0 - u)
            theta = f(math.acos(n[2]))
            s = min(1.0, max(0.0, f(1.0 - f(theta * f(1.0467734)))))
            rest = f(1.0 - s)
            at = 4 * (i + 32 * j)
            table[at:at + 4] = bytes([stored(f(rest * a)), stored(f(rest * b)), stored(s), stored(f(rest * c))])
    return table


print(specularity(float(sys.argv[1])).hex())
print(weights().hex())
