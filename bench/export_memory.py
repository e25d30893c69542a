#!/usr/bin/env python3
"""Peak resident memory of `hx16 --export`, beside `cat` of the same file.

Two files the program can write, made here by their record layouts: a lap
file of 1,100 records of 1,024 laps each (9,159,700 bytes, past the old
9,151,488-byte limit) and the largest split file of old, 1,024 records of
1,024 segments each. Each is exported in every format (CSV, JSON, HTML) to a
pipe that this script reads and checks as it comes: the exit status 0, the
right number of rows, objects or sections, and the whole of the end. Each
export's peak resident memory (getrusage of the child, ru_maxrss) and time
are reported beside `cat FILE` into the same kind of pipe, in the same run,
each started by bench/peak_rss.c (built with cc), so that neither figure
carries this script's own size.
The run fails (exit 1) when an export is incomplete, a file is not the
state named (its size and record count), or an export's peak passes 64 MB.

Usage: bench/export_memory.py [--build DIR]
"""
import argparse
import itertools
import os
import struct
import subprocess
import sys
import tempfile
import time

LAP_SIZE, SPLIT_SIZE = 8_327, 8_937
OLD_LIMIT = 1_024 * SPLIT_SIZE
LIMIT_KB = 64 * 1024
SECOND = 10_000_000_000


def lap_record(laps):
    b = bytearray(LAP_SIZE)
    table = [0] * 1_025
    for n in range(1, laps + 1):
        table[n] = table[n - 1] + 60 * SECOND + n * 78_125_000
    struct.pack_into("<QHH", b, 0, table[laps], laps + 1, 0)
    struct.pack_into("<1025Q", b, 12, *table)
    event = b"Club 10 km, lap by lap"
    struct.pack_into("<HH", b, 8_212, 4, len(event))
    b[8_216:8_216 + 78] = event.ljust(78)
    b[8_295:8_306] = b"04 JUL 1995"
    b[8_307:8_316] = b"09:05:03."
    b[8_316:8_320] = b"1250"
    return bytes(b)


def split_record(segments):
    b = bytearray(SPLIT_SIZE)
    struct.pack_into("<HH", b, 0, segments + 1, 0)
    for offset, text in ((4, b"04 JUL 1995"), (15, b"20:00:00.00"), (26, b"04 JUL 1995"), (37, b"23:00:00.00"),
                         (48, b"3:00:00.00".ljust(15))):
        b[offset:offset + len(text)] = text
    struct.pack_into("<4I", b, 63, 20, 0, 0, 2_449_903)
    table = [0] * 1_025
    for k in range(1, segments + 1):
        table[k] = table[k - 1] + (7 + k % 5) * SECOND
    struct.pack_into("<QQ", b, 79, sum(table[k] - table[k - 1] for k in range(1, segments + 1, 2)),
                     sum(table[k] - table[k - 1] for k in range(2, segments + 1, 2)))
    struct.pack_into("<1025Q", b, 95, *table)
    b[8_295:8_295 + 512] = bytes(k % 256 for k in range(512))
    struct.pack_into("<I", b, 8_807, sum(range(512)))
    for offset, width, text in ((8_811, 11, b"Network"), (8_825, 11, b"WXYZ"), (8_839, 11, b"101.5 MHz"),
                                (8_853, 11, b"Springfield"), (8_867, 11, b"IL"), (8_881, 25, b"Programme"),
                                (8_909, 25, b"Commercials")):
        struct.pack_into("<H", b, offset, len(text))
        b[offset + 2:offset + 2 + width] = text.ljust(width)
    return bytes(b)


def run(launcher, result, command, markers):
    """Runs the command into a pipe through the launcher; its peak KB,
    seconds, status, bytes, the count of each marker and the last 64 bytes."""
    start = time.monotonic()
    proc = subprocess.Popen([launcher, result] + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    counts = {m: 0 for m in markers}
    total, tail = 0, b""
    keep = max((len(m) for m in markers), default=1) - 1
    carry = b""
    while True:
        chunk = proc.stdout.read(1 << 20)
        if not chunk:
            break
        total += len(chunk)
        text = carry + chunk
        for m in markers:
            counts[m] += text.count(m)
        # Kept one byte short of a marker, so a marker across two chunks is
        # counted once, with the second.
        carry = text[-keep:] if keep > 0 else b""
        tail = (tail + chunk)[-64:]
    err = proc.stderr.read()
    if proc.wait() != 0:
        raise SystemExit(f"the launcher failed for {command}")
    seconds = time.monotonic() - start
    with open(result) as f:
        kb, code = (int(x) for x in f.read().split())
    return kb, seconds, code, total, counts, tail, err


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    args = parser.parse_args()
    binary = os.path.abspath(os.path.join(args.build, "hx16"))
    if not os.access(binary, os.X_OK):
        sys.exit(f"no program at {binary} (build it first)")
    failures = []
    with tempfile.TemporaryDirectory(prefix="hx16-export-bench-") as tmp:
        launcher = os.path.join(tmp, "peak_rss")
        source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "peak_rss.c")
        subprocess.run(["cc", "-O2", "-o", launcher, source], check=True)
        result = os.path.join(tmp, "result")
        lap_file = os.path.join(tmp, "HX16.LAP")
        split_file = os.path.join(tmp, "HX16.SWH")
        with open(lap_file, "wb") as f:
            record = lap_record(1_024)
            for _ in range(1_100):
                f.write(record)
        with open(split_file, "wb") as f:
            record = split_record(1_024)
            for _ in range(1_024):
                f.write(record)
        # The states named: sizes and record counts as the export sees them.
        lap_bytes, split_bytes = os.path.getsize(lap_file), os.path.getsize(split_file)
        if lap_bytes != 1_100 * LAP_SIZE or lap_bytes <= OLD_LIMIT:
            failures.append(f"lap file is {lap_bytes} bytes, not 1,100 records past the old limit")
        if split_bytes != OLD_LIMIT:
            failures.append(f"split file is {split_bytes} bytes, not 1,024 records")

        # Each format: what marks a unit of it, how many of them a file of
        # `records` records of `per` rows each must give, and how it ends.
        formats = [
            ("csv", b"\r\n", lambda records, per: 1 + records * per, b"\r\n"),
            ("json", b'"record": ', lambda records, per: records, b"\n  }\n]\n"),
            ("html", b'<section class="record', lambda records, per: records, b"</html>\n"),
        ]
        files = [("lap", lap_file, 1_100, 1_024), ("split", split_file, 1_024, 1_024)]
        print(f"{'file':<6} {'format':<6} {'output MB':>10} {'hx16 peak MB':>13} {'cat peak MB':>12} "
              f"{'hx16 s':>7} {'cat s':>6}  check")
        for (kind, path, records, per), (fmt, marker, expected, end) in itertools.product(files, formats):
            kb, seconds, code, total, counts, tail, err = run(launcher, result,
                                                              [binary, "--export", path, "--format", fmt], [marker])
            cat_kb, cat_seconds, cat_code, cat_total, _, _, _ = run(launcher, result, ["cat", path], [])
            ok = code == 0 and counts[marker] == expected(records, per) and tail.endswith(end) and not err
            if cat_code != 0 or cat_total != os.path.getsize(path):
                failures.append(f"cat {kind}: status {cat_code}, {cat_total} bytes")
            if not ok:
                failures.append(f"{kind} {fmt}: status {code}, counts {counts}, end {tail[-16:]!r}, "
                                f"stderr {err[:200]!r}")
            if kb > LIMIT_KB:
                failures.append(f"{kind} {fmt}: peak {kb / 1024:.1f} MB is over 64 MB")
            print(f"{kind:<6} {fmt:<6} {total / 1e6:>10.1f} {kb / 1024:>13.1f} {cat_kb / 1024:>12.1f} "
                  f"{seconds:>7.2f} {cat_seconds:>6.2f}  {'complete' if ok else 'INCOMPLETE'}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
