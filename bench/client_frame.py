#!/usr/bin/env python3
"""Joins talmora to the demo server with three bots at 640x480, headless, and reports the
client's frame time from TLM_PROF and its main thread's processor time per pass.

Usage: bench/client_frame.py [BUILD_DIR] [PASSES]   (default: build, 300)

BUILD_DIR holds talmora, tlmserver and demo-game (tools/build-and-run leaves them in
build/). TLM_PROF=PASSES makes talmora print a "prof: frame" line every PASSES passes and end
after the second; the script prints both lines, and for the second period the main thread's
processor time (user and system, from /proc) divided by the passes."""

import os
import re
import subprocess
import sys
import time

BOTS = 3


def thread_cpu_seconds(pid):
    """User plus system time of the process's main thread, or None when it is gone."""
    try:
        with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    passes = int(sys.argv[2]) if len(sys.argv) > 2 else 300
    server = subprocess.Popen([build + "/tlmserver", build + "/demo-game", "mp_demo", "dm", "--port", "0", "--bots",
                               str(BOTS), "--seconds", "600", "--no-console"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
    try:
        return run_client(build, passes, server)
    finally:
        # The server is stopped on every way out, a failed run's too.
        server.terminate()
        server.wait()


def run_client(build, passes, server):
    port = None
    for line in server.stdout:
        found = re.match(r"^tlmserver: \S+ \S+ on UDP (\d+)", line)
        if found:
            port = int(found.group(1))
            break
    if port is None:
        print("client_frame: the server never named its port", file=sys.stderr)
        return 1
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({"SDL_VIDEODRIVER": "offscreen", "SDL_AUDIODRIVER": "dummy", "TLM_NET_NAME": "bench",
                "TLM_MP_AUTOJOIN": "1", "TLM_PROF": str(passes)})
    client = subprocess.Popen([build + "/talmora", build + "/demo-game", "--connect", "127.0.0.1:%d" % port,
                               "--size", "640x480"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, bufsize=1, env=env)
    reports = []
    cpu = []
    start = time.monotonic()
    for line in client.stdout:
        if line.startswith("prof: frame"):
            cpu.append(thread_cpu_seconds(client.pid))
            reports.append(line.strip())
            print(line.strip(), flush=True)
    code = client.wait()
    if len(reports) < 2 or None in cpu:
        print("client_frame: talmora ended with code %d after %d reports" % (code, len(reports)), file=sys.stderr)
        return 1
    print("main thread CPU per pass: %.3f ms (%d passes); run %.1f s; load average %s"
          % ((cpu[1] - cpu[0]) * 1000.0 / passes, passes, time.monotonic() - start,
             " ".join("%.2f" % v for v in os.getloadavg())))
    return 0 if code == 0 else 1

if __name__ == "__main__":
    sys.exit(main())
