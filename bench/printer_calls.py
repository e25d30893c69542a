#!/usr/bin/env python3
"""System calls a printed byte costs: hx16 printing a 1,024-lap report.

hx16 runs under strace in an 80 x 25 tmux pane of its own, with HX16_PRINTER
naming a file and HX16.LAP holding one record of 1,024 laps; F8 on the Lap
Timer's menu prints the file (and deletes it once printed). Every system call
on the printer file (by its descriptor, or by its path) is counted, with the
bytes that reached the file. Beside it, in the same run, the reference: the
same bytes copied a line at a time by `sed -u` (one write a line), also under
strace.

The run fails (exit 1) when the Lap Timer's menu did not show, the lap file
was not printed and deleted, the printed report is not that of the record,
or the program's calls on the printer file exceed the bound: two a block
(a line, or a page up to its form feed) of the report, a check of the path
and a write, and a few to open it.

Usage: bench/printer_calls.py [--build DIR]
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cost import NOMINAL_CALIBRATION, NotReached, Tmux, bench_run, hx16_in, open_menu, wait_for  # noqa: E402

LAPS = 1_024
# The calls the printer file may take beyond two a line: its open, the
# checks of what was opened, and the flag change after the open.
OPEN_CALLS = 8


def lap_record():
    """One 8,327-byte lap record of 1,024 laps at Medium: lap n ends at
    n x 61.2345 s."""
    table = [n * 612_345_000_000 for n in range(LAPS + 1)]
    event = b"Club ten-mile, printer call count"
    record = bytearray(8_327)
    struct.pack_into("<QHH", record, 0, table[LAPS], LAPS + 1, 0)
    for n, t in enumerate(table):
        struct.pack_into("<Q", record, 12 + 8 * n, t)
    struct.pack_into("<HH", record, 8_212, 4, len(event))
    record[8_216:8_216 + 78] = event.ljust(78, b" ")
    record[8_295:8_306] = b"04 JUL 1995"
    record[8_307:8_316] = b"12:00:00."
    record[8_316:8_320] = b"1234"
    return bytes(record)


def printer_calls(log, path):
    """Counts by name of the calls in an strace -y log that touch path."""
    counts = {}
    for line in open(log, encoding="utf-8", errors="replace"):
        match = re.match(r"(?:\[pid\s+\d+\]\s+|\d+\s+)?(\w+)\(", line)
        if match and path in line:
            counts[match.group(1)] = counts.get(match.group(1), 0) + 1
    return counts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory holding hx16")
    args = parser.parse_args()
    hx16 = hx16_in(args.build)
    for tool in ("tmux", "strace", "sed"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    root = tempfile.mkdtemp(prefix="hx16-print-")
    tmux = Tmux(f"hx16-print-{os.getpid()}")
    with bench_run(tmux, root):
        with open(os.path.join(root, "HX16.CAL"), "wb") as f:
            f.write(NOMINAL_CALIBRATION)
        lap_path = os.path.join(root, "HX16.LAP")
        with open(lap_path, "wb") as f:
            f.write(lap_record())
        printed = os.path.join(root, "LPT1.TXT")
        log = os.path.join(root, "hx16.strace")
        tmux("new-session", "-d", "-s", "hx", "-x", "80", "-y", "25",
             f"TERM=xterm-256color HX16_DIR={root} HX16_PRINTER=file:{printed} "
             f"strace -f -y -qq -o {log} {hx16}")
        time.sleep(1.5)
        open_menu(tmux, "hx", "Lap Timer")
        wait_for(tmux, "hx", lambda s: "LAP TIMER" in s, "the Lap Timer menu")
        time.sleep(0.5)
        tmux.keys("hx", "F8")
        deadline = time.time() + 60
        while os.path.exists(lap_path):
            if time.time() > deadline:
                raise NotReached("HX16.LAP was not printed and deleted in 60 s:\n" + tmux.screen("hx"))
            time.sleep(0.2)
        # Printed: quit, so that the log is whole.
        tmux("kill-server", check=False)
        time.sleep(0.5)

        report = open(printed, "rb").read()
        lines = report.count(b"\n")
        if b"Club ten-mile, printer call count" not in report or b"1,024" not in report or lines < 100:
            raise NotReached(f"the printed report is not the record's ({len(report):,} bytes, {lines:,} lines)")
        ours = printer_calls(log, printed)

        # The reference: the same bytes a line at a time.
        copy = os.path.join(root, "copy.txt")
        reference_log = os.path.join(root, "sed.strace")
        with open(copy, "wb") as out:
            subprocess.run(["strace", "-y", "-qq", "-o", reference_log, "sed", "-u", "", printed], stdout=out,
                           check=True)
        if open(copy, "rb").read() != report:
            raise NotReached("the reference's copy differs from the report")
        reference = printer_calls(reference_log, copy)

        total, reference_total = sum(ours.values()), sum(reference.values())
        blocks = lines + report.count(b"\f")
        bound = 2 * blocks + OPEN_CALLS
        print(f"The lap report of {LAPS:,} laps: {len(report):,} bytes, {lines:,} lines")
        print(f"{'':24} {'calls':>8} {'per byte':>9} {'per line':>9}  by name")
        for name, counts, calls in (("hx16 printer file", ours, total), ("sed -u (a line a write)", reference,
                                                                          reference_total)):
            names = ", ".join(f"{k} {v:,}" for k, v in sorted(counts.items()))
            print(f"{name:24} {calls:8,} {calls / len(report):9.4f} {calls / lines:9.2f}  {names}")
        verdict = "met" if total <= bound else "NOT met"
        print(f"bound: at most {bound:,} calls (two for each of the {blocks:,} lines and form feeds, "
              f"{OPEN_CALLS} to open the file): {verdict}")
        if total > bound:
            raise NotReached(f"{total:,} calls on the printer file, above the bound of {bound:,}")


if __name__ == "__main__":
    main()
