#!/usr/bin/env python3
"""Runs the programs of bench/compare in the script interpreter and in Lua 5.4 and prints
the CPU time of each and the ratio (interpreter time / Lua time).

Both sides are measured the same way. A side's sample is one process that loads the program,
runs it once untimed (the heap and the interpreter's tables grow there, not in the timing),
then repeats it for at least MIN_SECONDS of CPU time and gives the time per run. The stretch
is long enough to take in many of Lua's collection cycles, so that its garbage is paid for as
the script machine's is at each run. Compile time and start-up are left out on both sides.

Each round takes one sample of each side of a program back to back, the two sides in
alternating order from round to round, and gives the ratio of the pair: both halves of a pair
see the same load, so a change of load between rounds moves the pair together. The ratio
printed is the median of the rounds' ratios, the times the medians of each side's samples;
"spread" is the lowest and highest round ratio, to show how steady the comparison was.

Usage: bench/script_vs_lua.py [path to tlm_script_compare_bench] [--rounds N]
The default is the release build's build/bench/tlm_script_compare_bench and 9 rounds."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["loop_sum", "fib", "string_building", "array_fill", "thread_notify", "field_walk"]
MIN_SECONDS = 0.3

# Loads one program, runs it once, then for at least MIN_SECONDS of CPU time and prints seconds
# per run.
LUA_HARNESS = """
local run = dofile(arg[1])
local least = tonumber(arg[2])
run()
local runs, start = 0, os.clock()
repeat
    run()
    runs = runs + 1
until os.clock() - start >= least
print((os.clock() - start) / runs)
"""


def ours(binary, name):
    out = subprocess.run(
        [binary, "--benchmark_format=json", f"--benchmark_filter=^{name}$", f"--benchmark_min_time={MIN_SECONDS}"],
        check=True, capture_output=True, text=True).stdout
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        return b["cpu_time"] * units[b["time_unit"]]
    sys.exit(f"{name}: not in {binary}")


def theirs(harness, name):
    program = os.path.join(HERE, "compare", name + ".lua")
    out = subprocess.run(["lua5.4", harness, program, str(MIN_SECONDS)], check=True, capture_output=True,
                         text=True).stdout
    return float(out.strip())


def main():
    root = os.path.dirname(HERE)
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default=os.path.join(root, "build", "bench", "tlm_script_compare_bench"))
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(LUA_HARNESS)
        harness = f.name
    times = {name: ([], [], []) for name in PROGRAMS}
    try:
        for r in range(args.rounds):
            for name in PROGRAMS:
                mine, lua, ratios = times[name]
                if r % 2 == 0:
                    mine.append(ours(args.binary, name))
                    lua.append(theirs(harness, name))
                else:
                    lua.append(theirs(harness, name))
                    mine.append(ours(args.binary, name))
                ratios.append(mine[-1] / lua[-1])
    finally:
        os.unlink(harness)
    print(f"{'program':<18}{'script ms':>12}{'lua ms':>12}{'ratio':>10}{'spread':>14}")
    for name in PROGRAMS:
        mine, lua, ratios = times[name]
        spread = f"{min(ratios):.2f}-{max(ratios):.2f}"
        print(f"{name:<18}{statistics.median(mine) * 1e3:>12.3f}{statistics.median(lua) * 1e3:>12.3f}"
              f"{statistics.median(ratios):>10.2f}{spread:>14}")


if __name__ == "__main__":
    main()
