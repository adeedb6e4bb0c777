#!/usr/bin/env python3
"""Runs talmora headless on the demo game and reports, per pass of the second TLM_PROF period,
the main thread's processor time and the whole process's (the driver's rasterizer threads
included), with the process's peak memory figures.

Usage: bench/client_frame.py [BUILD_DIR] [PASSES] [--run net|local|sp] [--size WxH] [TALMORA_ARGS...]
   (default: build, 300, net, 640x480; e.g. --cvar r_aasamples=1 goes on talmora's command line)

Runs: "net" joins talmora to tlmserver with three bots on mp_demo; "local" is the local match
with three bots (TLM_MP_BOTS) in talmora itself; "sp" is the single-player level sp_demo with
its pregame menu closed. BUILD_DIR holds talmora, tlmserver and demo-game (tools/build-and-run
leaves them in build/). TLM_PROF=PASSES makes talmora print a "prof: frame" line every PASSES
passes and end after the second; the script prints both lines, the processor times (user and
system, from /proc) of the second period divided by the passes, the memory figures below, and
the load average. Processor time and peak memory do not depend on the machine's load the way
wall time does; LP_NUM_THREADS=0 in the environment puts the rasterizer on the main thread, so
the process time is then the whole frame's cost.

Memory, sampled from /proc/PID/smaps_rollup every 100 ms and at each report, peaks over the run:
  anonymous      memory of the process's own that no file backs: heap, stacks and, on Mesa's
                 software rasterizer, the GPU's textures, buffers and targets. "private dirty"
                 beside it also counts written private pages of files (relocated library data).
  PSS            the proportional set size: resident pages, each shared one divided among the
                 processes that map it (libraries shared with other programs count in part).
  VmHWM          the kernel's peak resident set size: every resident page counted whole, shared
                 library code included; the largest of the three."""

import argparse
import os
import re
import subprocess
import sys
import threading
import time

BOTS = 3


def cpu_seconds(path):
    """User plus system time from a /proc stat file, or None when it is gone."""
    try:
        with open(path) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


ROLLUP_FIELDS = {"Anonymous:": "anonymous", "Private_Dirty:": "private_dirty", "Pss:": "pss"}


def rollup_kb(pid):
    """The anonymous, private dirty and proportional kilobytes of a process, or None when gone."""
    figures = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                fields = line.split()
                if fields and fields[0] in ROLLUP_FIELDS:
                    figures[ROLLUP_FIELDS[fields[0]]] = int(fields[1])
    except OSError:
        return None
    return figures if len(figures) == len(ROLLUP_FIELDS) else None


class MemoryPeaks:
    """The largest smaps_rollup figures of a process, sampled on a thread until stopped."""

    def __init__(self, pid):
        self.pid = pid
        self.peaks = dict.fromkeys(ROLLUP_FIELDS.values(), 0)
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def sample(self):
        figures = rollup_kb(self.pid)
        for name, kb in (figures or {}).items():
            self.peaks[name] = max(self.peaks[name], kb)

    def run(self):
        while not self.done.wait(0.1):
            self.sample()

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peaks


def peak_rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        return None
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("passes", nargs="?", type=int, default=300)
    parser.add_argument("--run", choices=("net", "local", "sp"), default="net")
    parser.add_argument("--size", default="640x480")
    args, args.extra = parser.parse_known_args()
    if args.run != "net":
        return run_client(args, None)
    server = subprocess.Popen([args.build + "/tlmserver", args.build + "/demo-game", "mp_demo", "dm", "--port", "0",
                               "--bots", str(BOTS), "--seconds", "600", "--no-console"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    try:
        port = None
        for line in server.stdout:
            found = re.match(r"^tlmserver: \S+ \S+ on UDP (\d+)", line)
            if found:
                port = int(found.group(1))
                break
        if port is None:
            print("client_frame: the server never named its port", file=sys.stderr)
            return 1
        return run_client(args, port)
    finally:
        # The server is stopped on every way out, a failed run's too.
        server.terminate()
        server.wait()


def client_command(args, port):
    build = args.build
    env = {"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy", "TLM_PROF": str(args.passes)}
    if args.run == "net":
        env.update({"TLM_NET_NAME": "bench", "TLM_MP_AUTOJOIN": "1"})
        command = [build + "/talmora", build + "/demo-game", "--connect", "127.0.0.1:%d" % port]
    elif args.run == "local":
        env.update({"TLM_MP_AUTOJOIN": "1", "TLM_MP_BOTS": str(BOTS)})
        command = [build + "/talmora", build + "/demo-game", "mp/mp_demo"]
    else:
        env.update({"TLM_MENU_KEYS": "esc", "TLM_MENU_KEY_MS": "1000"})
        command = [build + "/talmora", build + "/demo-game", "sp_demo"]
    return command + ["--size", args.size] + args.extra, env


def run_client(args, port):
    command, extra = client_command(args, port)
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(extra)
    client = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1, env=env)
    memory = MemoryPeaks(client.pid)
    reports = []
    main_cpu = []
    all_cpu = []
    peak = None
    start = time.monotonic()
    for line in client.stdout:
        if line.startswith("prof: frame"):
            main_cpu.append(cpu_seconds("/proc/%d/task/%d/stat" % (client.pid, client.pid)))
            all_cpu.append(cpu_seconds("/proc/%d/stat" % client.pid))
            peak = peak_rss_kb(client.pid) or peak
            memory.sample()
            reports.append(line.strip())
            print(line.strip(), flush=True)
    peaks = memory.stop()
    code = client.wait()
    if len(reports) < 2 or None in main_cpu or None in all_cpu:
        print("client_frame: talmora ended with code %d after %d reports" % (code, len(reports)), file=sys.stderr)
        return 1
    print("%s %s: main thread CPU per pass %.3f ms, process CPU per pass %.3f ms (%d passes); "
          "peak anonymous %.1f MB (private dirty %.1f MB), peak PSS %.1f MB, VmHWM (peak RSS) %.1f MB; "
          "run %.1f s; load average %s"
          % (args.run, args.size, (main_cpu[1] - main_cpu[0]) * 1000.0 / args.passes,
             (all_cpu[1] - all_cpu[0]) * 1000.0 / args.passes, args.passes, peaks["anonymous"] / 1024.0,
             peaks["private_dirty"] / 1024.0, peaks["pss"] / 1024.0, (peak or 0) / 1024.0,
             time.monotonic() - start, " ".join("%.2f" % v for v in os.getloadavg())))
    return 0 if code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
