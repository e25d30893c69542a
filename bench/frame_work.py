#!/usr/bin/env python3
"""The program's own work a frame of a running display, beside the floor.

hx16 runs in an 80 x 25 tmux pane with its Up Timer at Medium and both
Event Timers running; beside it, in the same run, bench/wake_floor.c wakes
21 times a second on an absolute deadline and writes two changed figures
(what the kernel alone takes for a display's pace). Both run with
bench/wake_to_write.c preloaded, which times each wake (the return of a
futex wait) to the thread's next write to the terminal in wall time: in
hx16 the wait's own path, the run's loop with its tick batch, and the
frame's capture, compare and encoding. The program's work a frame is its
median less the floor's (whose wake and write have nothing between them).
Beside it, each process's CPU a frame (schedstat of every thread), kernel
time included.

The run fails (exit 1) when the Up Timer is not running both timers at
Medium, its elapsed figures did not move as far as the outside clock, a
process wrote fewer than 15 frames a second, or the work a frame is above
10 us.

Usage: bench/frame_work.py [--build DIR] [--seconds N]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cost import (NOMINAL_CALIBRATION, NotReached, Tmux, bench_run, build_floor, changes, hx16_in, reach_up2,  # noqa: E402
                  sample)

GOAL_US = 10.0
WINDOWS = 3


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory holding hx16")
    parser.add_argument("--seconds", type=float, default=10, help="length of each window")
    args = parser.parse_args()
    hx16 = hx16_in(args.build)
    if shutil.which("tmux") is None:
        sys.exit("tmux is not installed")
    root = tempfile.mkdtemp(prefix="hx16-frame-")
    tmux = Tmux(f"hx16-frame-{os.getpid()}")
    with bench_run(tmux, root):
        floor = build_floor(root)
        if floor is None:
            sys.exit("a C compiler is needed for the floor")
        shim = os.path.join(root, "wake_to_write.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", shim,
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "wake_to_write.c"), "-ldl"],
                       check=True)
        spans = {"hx": os.path.join(root, "hx.spans"), "floor": os.path.join(root, "floor.spans")}
        with open(os.path.join(root, "HX16.CAL"), "wb") as f:
            f.write(NOMINAL_CALIBRATION)
        tmux("new-session", "-d", "-s", "hx", "-x", "80", "-y", "25",
             f"TERM=xterm-256color HX16_DIR={root} HX16_PRINTER=file:{root}/lpt.txt "
             f"LD_PRELOAD={shim} WAKE_TO_WRITE_OUT={spans['hx']} {hx16}")
        tmux("new-session", "-d", "-s", "floor", "-x", "80", "-y", "25",
             f"LD_PRELOAD={shim} WAKE_TO_WRITE_OUT={spans['floor']} {floor} 21")
        time.sleep(1.5)
        reach_up2(tmux, "hx")
        time.sleep(2)
        pids = {"hx16 Up Medium, 2 running": tmux.pid("hx"), "floor: wake+write 21/s": tmux.pid("floor")}
        span_files = dict(zip(pids, spans.values()))
        span_from = {name: os.path.getsize(path) for name, path in span_files.items()}
        before, before_at = tmux.screen("hx"), time.perf_counter()
        per_frame = {name: [] for name in pids}
        rate = {name: [] for name in pids}
        last = {name: (sample(pid)[0], os.path.getsize(span_files[name]) // 8) for name, pid in pids.items()}
        for _ in range(WINDOWS):
            began = time.perf_counter()
            time.sleep(args.seconds)
            took = time.perf_counter() - began
            for name, pid in pids.items():
                # A frame is a wake followed by a write: one number in its spans file.
                cpu, written = sample(pid)[0], os.path.getsize(span_files[name]) // 8
                frames = written - last[name][1]
                if frames < 15 * took:
                    raise NotReached(f"{name}: only {frames} frames in {took:.1f} s")
                per_frame[name].append((cpu - last[name][0]) / frames / 1e3)
                rate[name].append(frames / took)
                last[name] = (cpu, written)
        after, after_at = tmux.screen("hx"), time.perf_counter()
        changes("Elapsed Time:", 2)(tmux, "hx", before, after, after_at - before_at)

        names = list(pids)
        wake_to_write = {}
        for name, path in span_files.items():
            with open(path, "rb") as f:
                f.seek(span_from[name])
                data = f.read()
            values = [v / 1e3 for v in struct.unpack(f"<{len(data) // 8}q", data[:len(data) // 8 * 8])]
            if len(values) < 15 * args.seconds * WINDOWS:
                raise NotReached(f"{name}: only {len(values)} wakes followed by a write")
            wake_to_write[name] = sorted(values)
        quantile = lambda v, q: v[min(len(v) - 1, int(q * len(v)))]
        print(f"{WINDOWS} windows of {args.seconds:.0f} s, side by side")
        print(f"  {'':28} {'wake to write, us: median':>26} {'p90':>7} {'p99':>7}   {'CPU a frame, us':>16} {'frames/s':>9}")
        for name in names:
            v = wake_to_write[name]
            print(f"  {name:28} {statistics.median(v):26.1f} {quantile(v, 0.9):7.1f} {quantile(v, 0.99):7.1f}   "
                  f"{statistics.median(per_frame[name]):16.1f} {statistics.median(rate[name]):9.1f}")
        work = statistics.median(wake_to_write[names[0]]) - statistics.median(wake_to_write[names[1]])
        # Wakes on a core still warm and on one just woken give two modes:
        # the p90's difference is shown beside the median's.
        work90 = quantile(wake_to_write[names[0]], 0.9) - quantile(wake_to_write[names[1]], 0.9)
        print(f"  the same at the p90: {work90:.1f} us")
        met = work <= GOAL_US
        print(f"  the program's own work a frame (its median wake to write less the floor's): {work:.1f} us "
              f"(goal <= {GOAL_US:.0f} us: {'met' if met else 'NOT met'})")
        if not met:
            raise NotReached(f"the work a frame is {work:.1f} us, above {GOAL_US:.0f} us")


if __name__ == "__main__":
    main()
