#!/usr/bin/env python3
"""Stamp error of the Lap Timer at Medium through tmux, beside a bare stamper.

hx16 runs in an 80 x 25 tmux pane of its own, its Lap Timer at Medium; in
two other panes of the same server runs bench/stamp_floor.c, which stamps
every byte it reads with CLOCK_MONOTONIC: bare, and with a second thread
drawing two changed figures 21 times a second, as hx16 draws a running time
while its input thread stamps. All three get the same keys in one tmux
command (through a control-mode client, so that no process is started for a
key), at measured instants: S, then L at intervals that cycle through short
and long ones (several 1.0 s intervals after three shorter ones among them),
then S. The laps hx16 stamped are read from the record it files (F), in
exact Medium ticks (1/4,096 s); the stampers' from their files. Each
lap's error is its stamped interval minus the interval between the two
sends, as the outside clock measured it.

The run fails (exit 1) when the Lap Timer did not run at Medium, its record
does not hold every lap, a stamper did not see every key, or any lap of
hx16 is further off than the stampers' worst plus one Medium tick and
0.5 ms: what the program adds beyond the delivery path.

Usage: bench/stamp_error.py [--build DIR] [--laps N]
"""
import argparse
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cost import (NOMINAL_CALIBRATION, NotReached, Tmux, bench_run, choose_level, escape_entry, hx16_in,  # noqa: E402
                  open_menu, skip_sync, wait_for)

# Seconds between laps, cycled: three shorter ones before each 1.0 s, as in
# the run that showed the error, then others.
PATTERN = [0.1, 0.25, 0.5, 1.0, 0.3, 2.0, 0.15, 1.0, 0.2, 0.4, 0.6, 1.0, 0.05, 1.5]
MEDIUM_INCREMENT = 2_441_406  # the calibration's Medium seconds per tick, 10^-10 s
MEDIUM_RATE = 4_096
TICK = 1 / MEDIUM_RATE
MARGIN = 0.0005
# The stampers' panes: what each is, and its display's rate (0: none).
FLOORS = {"bare": ("bare stamper", 0), "drawing": ("stamper drawing 21/s", 21)}


class Control:
    """A tmux control-mode client: one command a line, no process a key."""

    def __init__(self, socket, session):
        self.process = subprocess.Popen(["tmux", "-L", socket, "-C", "attach", "-t", session],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # Its replies are read and dropped, so that it never blocks.
        self.reader = threading.Thread(target=lambda: [None for _ in iter(self.process.stdout.readline, b"")],
                                       daemon=True)
        self.reader.start()

    def send(self, line):
        """Writes one command line; the outside clock just before the write (ns)."""
        at = time.monotonic_ns()
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        return at

    def close(self):
        try:
            self.process.stdin.close()
        except OSError:
            pass
        self.process.wait(timeout=5)


def wait_until(ns):
    """Sleeps, then spins the last 2 ms, to the outside clock's instant ns."""
    while True:
        left = ns - time.monotonic_ns()
        if left <= 0:
            return
        if left > 2_000_000:
            time.sleep((left - 2_000_000) / 1e9)


def laps_filed(path):
    """The cumulative tick counts of the one record of a lap file."""
    record = open(path, "rb").read()
    if len(record) != 8_327:
        raise NotReached(f"the lap file holds {len(record):,} bytes, not one record")
    counter, = struct.unpack_from("<H", record, 8)
    digits, = struct.unpack_from("<H", record, 8_212)
    if digits != 4:
        raise NotReached(f"the record is not at Medium ({digits} fraction digits)")
    table = [struct.unpack_from("<Q", record, 12 + 8 * n)[0] for n in range(counter)]
    for t in table:
        if t % MEDIUM_INCREMENT != 0:
            raise NotReached(f"a lap moment {t} is not a whole number of Medium ticks")
    return [t // MEDIUM_INCREMENT for t in table]


def summary(errors):
    magnitudes = sorted(abs(e) for e in errors)
    p99 = magnitudes[min(len(magnitudes) - 1, int(0.99 * len(magnitudes)))]
    return (f"median {statistics.median(errors) * 1e3:+.3f} ms, |error| p99 {p99 * 1e3:.3f} ms, "
            f"max {magnitudes[-1] * 1e3:.3f} ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory holding hx16")
    parser.add_argument("--laps", type=int, default=150, help="laps in the run (at most 1,024)")
    args = parser.parse_args()
    hx16 = hx16_in(args.build)
    cc = next((c for c in ("cc", "gcc", "clang") if shutil.which(c)), None)
    if shutil.which("tmux") is None or cc is None:
        sys.exit("tmux and a C compiler are needed")
    laps = max(4, min(args.laps, 1_024))
    root = tempfile.mkdtemp(prefix="hx16-stamp-")
    socket = f"hx16-stamp-{os.getpid()}"
    tmux = Tmux(socket)
    control = None
    with bench_run(tmux, root):
        try:
            floor = os.path.join(root, "stamp_floor")
            subprocess.run([cc, "-O2", "-pthread", "-o", floor, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                 "stamp_floor.c")], check=True)
            with open(os.path.join(root, "HX16.CAL"), "wb") as f:
                f.write(NOMINAL_CALIBRATION)
            tmux("new-session", "-d", "-s", "hx", "-x", "80", "-y", "25",
                 f"TERM=xterm-256color HX16_DIR={root} HX16_PRINTER=file:{root}/lpt.txt {hx16}")
            for session, (_, rate) in FLOORS.items():
                tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                     f"{floor} {os.path.join(root, session + '.txt')} {rate}")
            time.sleep(1.5)
            for session, (label, _) in FLOORS.items():
                wait_for(tmux, session, lambda s: "stamp_floor ready" in s, f"the {label}")
            open_menu(tmux, "hx", "Lap Timer")
            choose_level(tmux, "hx", "Medium")
            skip_sync(tmux, "hx")
            escape_entry(tmux, "hx")
            time.sleep(1.5)  # the clock start at the next second

            control = Control(socket, "hx")
            schedule = [PATTERN[i % len(PATTERN)] for i in range(laps)]
            sent = []
            at = time.monotonic_ns() + 200_000_000
            for i, key in enumerate(["S"] + ["L"] * laps + ["S"]):
                wait_until(at)
                # One command line for every pane, hx16's place in it rotating.
                panes = ["hx"] + list(FLOORS)
                panes = panes[i % len(panes):] + panes[:i % len(panes)]
                sent.append(control.send(" ; ".join(f"send-keys -t {pane} {key}" for pane in panes)))
                if i < laps:
                    at += int(schedule[i] * 1e9)
                else:
                    at += 300_000_000
            time.sleep(0.5)
            screen = wait_for(tmux, "hx", lambda s: "Report" in s and "Prt File" in s, "the Lap Timer's results")
            if "►  Medium  ◄" not in screen.splitlines()[1]:
                raise NotReached(f"the Lap Timer did not run at Medium:\n{screen}")
            tmux.keys("hx", "F")
            lap_file = os.path.join(root, "HX16.LAP")
            deadline = time.time() + 5
            while not os.path.exists(lap_file) or os.path.getsize(lap_file) < 8_327:
                if time.time() > deadline:
                    raise NotReached(f"File wrote no lap record:\n{tmux.screen('hx')}")
                time.sleep(0.1)
            ticks = laps_filed(lap_file)
            if len(ticks) != laps + 1:
                raise NotReached(f"the record holds {len(ticks) - 1} laps, not {laps}")
            # Lap n runs from send n (the start's is send 0) to send n + 1.
            true = [(sent[n + 1] - sent[n]) / 1e9 for n in range(laps)]
            ours = [(ticks[n + 1] - ticks[n]) * TICK - true[n] for n in range(laps)]
            floors = {}
            for session, (label, _) in FLOORS.items():
                tmux("send-keys", "-t", session, "q")
                time.sleep(0.3)
                stamps = [int(line) for line in open(os.path.join(root, session + ".txt"))]
                if len(stamps) != laps + 2:
                    raise NotReached(f"the {label} saw {len(stamps)} keys, not {laps + 2}")
                floors[label] = [(stamps[n + 1] - stamps[n]) / 1e9 - true[n] for n in range(laps)]
            rows = {"hx16 Lap Timer": ours, **floors}
            print(f"{laps} laps at Medium through tmux, each stamped interval minus the interval between the sends "
                  f"(hx16's stamps are whole ticks of 1/4,096 s = {TICK * 1e3:.3f} ms)")
            for label, errors in rows.items():
                print(f"  {label:26} {summary(errors)}")
            print("  by interval, median error and |max| (" + " | ".join(rows) + "):")
            for interval in sorted(set(PATTERN)):
                idx = [n for n in range(laps) if schedule[n] == interval]
                if idx:
                    print(f"    {interval:5.2f} s x{len(idx):3}: " + " | ".join(
                        f"{statistics.median([e[n] for n in idx]) * 1e3:+7.3f} ms, "
                        f"{max(abs(e[n]) for n in idx) * 1e3:6.3f}" for e in rows.values()))
            worst_floor = max(abs(e) for errors in floors.values() for e in errors)
            bound = worst_floor + TICK + MARGIN
            outliers = [n for n in range(laps) if abs(ours[n]) > bound]
            # The laps on which any stamp was off by more than 1 ms, side by side:
            # a late delivery shows in every pane at once.
            late = [n for n in range(laps) if any(abs(errors[n]) > 0.001 for errors in rows.values())]
            if late:
                print("  laps on which any stamp was off by more than 1 ms:")
            for n in late[:30]:
                before = ", ".join(f"{schedule[k]:.2f}" for k in range(max(0, n - 3), n))
                print(f"    lap {n + 1}: {schedule[n]:.2f} s after [{before}]: " +
                      ", ".join(f"{label} {errors[n] * 1e3:+.3f} ms" for label, errors in rows.items()))
            verdict = "met" if not outliers else "NOT met"
            print(f"bound: every lap of hx16 within the stampers' worst {worst_floor * 1e3:.3f} ms + one tick + "
                  f"{MARGIN * 1e3:.1f} ms = {bound * 1e3:.3f} ms: {verdict} ({len(outliers)} beyond)")
            if outliers:
                raise NotReached(f"{len(outliers)} laps beyond {bound * 1e3:.3f} ms")
        finally:
            if control is not None:
                control.close()


if __name__ == "__main__":
    main()
