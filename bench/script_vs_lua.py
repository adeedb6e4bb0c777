#!/usr/bin/env python3
"""Runs the programs of bench/compare in the script interpreter and in Lua 5.4 and prints
the time of each and the ratio (interpreter time / Lua time).

Usage: bench/script_vs_lua.py [path to tlm_script_compare_bench]
The default is the release build's build/bench/tlm_script_compare_bench."""

import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ["loop_sum", "fib", "string_building", "array_fill"]

# Loads one program, runs it for at least half a second and prints seconds per run.
LUA_HARNESS = """
local run = dofile(arg[1])
run()
local runs, start = 0, os.clock()
repeat
    run()
    runs = runs + 1
until os.clock() - start >= 0.5
print((os.clock() - start) / runs)
"""


def interpreter_times(binary):
    out = subprocess.run([binary, "--benchmark_format=json"], check=True, capture_output=True, text=True).stdout
    units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"{b['name']}: {b.get('error_message')}")
        times[b["name"]] = b["cpu_time"] * units[b["time_unit"]]
    return times


def lua_time(harness, name):
    program = os.path.join(HERE, "compare", name + ".lua")
    out = subprocess.run(["lua5.4", harness, program], check=True, capture_output=True, text=True).stdout
    return float(out.strip())


def main():
    root = os.path.dirname(HERE)
    binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "bench", "tlm_script_compare_bench")
    ours = interpreter_times(binary)
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(LUA_HARNESS)
        harness = f.name
    try:
        print(f"{'program':<18}{'script ms':>12}{'lua ms':>12}{'ratio':>10}")
        for name in PROGRAMS:
            theirs = lua_time(harness, name)
            print(f"{name:<18}{ours[name] * 1e3:>12.3f}{theirs * 1e3:>12.3f}{ours[name] / theirs:>10.2f}")
    finally:
        os.unlink(harness)


if __name__ == "__main__":
    main()
