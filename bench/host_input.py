#!/usr/bin/env python3
"""Measures how the host program bears its input: peak memory with an endless stream of keys,
processor time while it waits for a key (without a display, with SDL's offscreen driver and in a
real window under Xvfb), and the time a line far longer than the line input keeps takes.

    PYTHONPATH=tests/e2e bench/host_input.py [path/to/glimsnap] [--seconds N]

(tests/e2e holds the X server helper, displays.py.)

Each run is the real binary in a fresh folder, in a new session (no controlling terminal), with
SDL's dummy audio driver.
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from displays import xvfb

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
LONG_LINE = 100_000
LONG_LINE_CAP = 120  # seconds; a run still going then is reported as slower than that


def environment(video=None, **extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    env["SDL_AUDIODRIVER"] = "dummy"
    if video:
        env["SDL_VIDEODRIVER"] = video
    env.update(extra)
    return env


def start(binary, env, stdin):
    folder = tempfile.mkdtemp(prefix="glimsnap-bench-")
    process = subprocess.Popen([os.path.abspath(binary)], cwd=folder, env=env, stdin=stdin,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    return process, folder


def stop(process, folder):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()
    shutil.rmtree(folder, ignore_errors=True)


def cpu_seconds(pid):
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime + stime


def peak_rss_mb(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) / 1024
    return float("nan")


def zero_input_rss(binary, seconds):
    with open("/dev/zero", "rb") as zero:
        process, folder = start(binary, environment(), zero)
        try:
            time.sleep(seconds)
            return peak_rss_mb(process.pid)
        finally:
            stop(process, folder)


def waiting_cpu(binary, env, seconds, settle=1.0):
    """The share of one core the program takes while it waits at its first wait."""
    read_end, write_end = os.pipe()  # keys that never come, and never end
    process, folder = start(binary, env, read_end)
    os.close(read_end)
    try:
        time.sleep(settle)
        before = cpu_seconds(process.pid)
        time.sleep(seconds)
        return 100 * (cpu_seconds(process.pid) - before) / seconds
    finally:
        stop(process, folder)
        os.close(write_end)


def long_line_seconds(binary):
    keys = b"x" * LONG_LINE + b"\n\n"
    process, folder = start(binary, environment(), subprocess.PIPE)
    started = time.monotonic()
    try:
        try:
            process.communicate(keys, timeout=LONG_LINE_CAP)
        except subprocess.TimeoutExpired:
            return None
        return time.monotonic() - started
    finally:
        stop(process, folder)


def main():
    parser = argparse.ArgumentParser()
    here = Path(__file__).resolve().parent
    parser.add_argument("binary", nargs="?", default=str(here.parent / "build" / "glimsnap"))
    parser.add_argument("--seconds", type=float, default=5.0)
    args = parser.parse_args()
    s = args.seconds

    print(f"{args.binary}")
    print(f"peak RSS, /dev/zero on standard input for {s:g} s: "
          f"{zero_input_rss(args.binary, s):.1f} MB")
    cpu = waiting_cpu(args.binary, environment(), s)
    print(f"CPU while waiting, no display:          {cpu:5.1f} %")
    print(f"CPU while waiting, offscreen driver:    "
          f"{waiting_cpu(args.binary, environment('offscreen'), s):5.1f} %")
    if shutil.which("Xvfb"):
        with xvfb() as display:
            cpu = waiting_cpu(args.binary, environment(DISPLAY=display), s)
        print(f"CPU while waiting, a window under Xvfb: {cpu:5.1f} %")
    else:
        print("CPU while waiting, a window under Xvfb: (Xvfb is not installed)")
    took = long_line_seconds(args.binary)
    shown = f"{took:.2f} s" if took is not None else f"more than {LONG_LINE_CAP} s"
    print(f"a line of {LONG_LINE} characters, then Enter, Enter: {shown}")


if __name__ == "__main__":
    sys.exit(main())
