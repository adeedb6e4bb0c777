#!/usr/bin/env python3
"""Runs the programs of bench/compare in the script interpreter and in Lua 5.4 and prints
the CPU time of each and the ratio (interpreter time / Lua time).

Each round runs every program once on each side, the two sides in alternating order from
round to round; a side's time is the median over the rounds. Compile time and start-up are
left out on both sides (the benchmark loads the script before timing it; the Lua harness
loads the chunk once and times calls of the function it returns).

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

# Loads one program, runs it for at least MIN_SECONDS of CPU time and prints seconds per run.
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
    times = {name: ([], []) for name in PROGRAMS}
    try:
        for r in range(args.rounds):
            for name in PROGRAMS:
                mine, lua = times[name]
                if r % 2 == 0:
                    mine.append(ours(args.binary, name))
                    lua.append(theirs(harness, name))
                else:
                    lua.append(theirs(harness, name))
                    mine.append(ours(args.binary, name))
    finally:
        os.unlink(harness)
    print(f"{'program':<18}{'script ms':>12}{'lua ms':>12}{'ratio':>10}")
    for name in PROGRAMS:
        mine, lua = (statistics.median(t) for t in times[name])
        print(f"{name:<18}{mine * 1e3:>12.3f}{lua * 1e3:>12.3f}{mine / lua:>10.2f}")


if __name__ == "__main__":
    main()
