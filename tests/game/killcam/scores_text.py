#!/usr/bin/env python3
"""Makes random scoreboard rows and the scores text they must give: the rows sorted (players
by score, higher first, then by deaths, fewer first; spectators by slot; connecting clients
last, in their order) and written as "b <count> <axis> <allies>" with " client score ping
deaths icon" per row (ping -1 while connecting), at most 64 rows and at most 1024 characters
of rows. Written apart from the engine's formatter, to check it.

Prints two lines per case: "axis allies n" and n rows of seven numbers (client score deaths
ping icon connecting spectator), then the expected text."""

import functools
import random
import sys

INT_MIN, INT_MAX = -2**31, 2**31 - 1


def before(a, b):
    if a["connecting"] or b["connecting"]:
        return not a["connecting"] and b["connecting"]
    if a["spectator"] != b["spectator"]:
        return b["spectator"]
    if a["spectator"]:
        return a["client"] < b["client"]
    if a["score"] != b["score"]:
        return a["score"] > b["score"]
    return a["deaths"] < b["deaths"]


def compare(a, b):
    if before(a, b):
        return -1
    if before(b, a):
        return 1
    return 0


def scores_text(rows, axis, allies):
    ordered = sorted(rows, key=functools.cmp_to_key(compare))  # stable
    parts = []
    length = 0
    for r in ordered[:64]:
        ping = -1 if r["connecting"] else r["ping"]
        row_text = " %d %d %d %d %d" % (r["client"], r["score"], ping, r["deaths"], r["icon"])
        if length + len(row_text) > 1024:
            break
        parts.append(row_text)
        length += len(row_text)
    return "b %d %d %d%s" % (len(parts), axis, allies, "".join(parts))


def number(rng, wide):
    if wide and rng.random() < 0.5:
        return rng.choice([INT_MIN, INT_MAX, rng.randint(INT_MIN, INT_MAX)])
    return rng.randint(-3, 12)


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    cases = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rng = random.Random(seed)
    for _ in range(cases):
        wide = rng.random() < 0.4
        n = rng.choice([0, 1, 2, 5, 20, 63, 64, 65, 70, rng.randint(0, 80)])
        slots = rng.sample(range(0, 100), n)
        rows = []
        for slot in slots:
            rows.append({
                "client": slot,
                "score": number(rng, wide),
                "deaths": number(rng, wide),
                "ping": rng.choice([0, 48, 999, INT_MAX]) if wide else rng.randint(0, 300),
                "icon": rng.randint(0, 8),
                "connecting": rng.random() < 0.15,
                "spectator": rng.random() < 0.2,
            })
        axis, allies = number(rng, wide), number(rng, wide)
        fields = ["%d %d %d" % (axis, allies, n)]
        for r in rows:
            fields.append("%d %d %d %d %d %d %d" % (r["client"], r["score"], r["deaths"], r["ping"], r["icon"],
                                                    int(r["connecting"]), int(r["spectator"])))
        print(" ".join(fields))
        print(scores_text(rows, axis, allies))


if __name__ == "__main__":
    main()
