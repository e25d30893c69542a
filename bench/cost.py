#!/usr/bin/env python3
"""What a run of hx16 costs, side by side with tty-clock in the same run.

Start-up: the time from the start of the process to its first byte on an
80 x 25 pseudo-terminal (hx16 and `tty-clock -s -c`), and the time of
`hx16 --version` and `hx16 --help` against `tty-clock -v`, each the median of
a batch of launches, three batches.

States: every state below runs in an 80 x 25 pane of its own on a private
tmux server, with `tty-clock -s -c` in another, all at once. Each is driven
there with keys and checked from its screen before and after the window (a
running figure must move as far as the outside clock between the two
captures, a waiting one must not have moved on; the High run's total ticks
and total seconds must be the outside clock's time from its start key to its
stop key, at the counter's 10 MHz); then for
three consecutive windows each process's CPU (schedstat of every thread, as
a share of one core) and wake-ups a second (voluntary and involuntary
context switches of every thread) are read, and its resident memory at the
end. The Medium Up Timer's display changes a second are counted from
captures of its pane. A state that was not reached fails the run (exit 1).
Beside them, when a C compiler is at hand, bench/wake_floor.c: a loop that
only wakes and writes two changed figures, 21 times a second (hx16's display
pace) and 20 (the least the display may change), for what the kernel alone
takes for that pace on this machine.

With --busy, every core but one is kept busy by a loop at the lowest priority
(nice 19) for the whole run, as on a machine with other work on it.

Usage: bench/cost.py [--build DIR] [--seconds N] [--launches N] [--only startup|states] [--busy]
"""
import argparse
import contextlib
import ctypes
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import fcntl
import time

REPEATS = 3


class NotReached(Exception):
    pass


# The High counter on Linux: 10,000,000 steps a second (100 ns each).
HIGH_RATE = 10_000_000
# A calibration record with every level at its nominal rate (a real
# calibration takes a day), keyboard question answered: Low 128 and Medium
# 4,096 ticks a second, High the counter's rate.
_DAY = 2_449_903  # 4 July 1995
NOMINAL_CALIBRATION = (struct.pack("<QQI", 1_280_000, 78_125_000, _DAY) +
                       struct.pack("<QQI", 40_960_000, 2_441_406, _DAY) +
                       struct.pack("<QQI", HIGH_RATE * 10_000, 10**14 // HIGH_RATE, _DAY) + struct.pack("<HH", 0, 0))


def hx16_in(build):
    """The built hx16 in the build directory; exits when there is none."""
    hx16 = os.path.realpath(os.path.join(build, "hx16"))
    if not os.access(hx16, os.X_OK):
        sys.exit(f"no hx16 in {build} (build it first)")
    return hx16


@contextlib.contextmanager
def bench_run(tmux, root):
    """A benchmark's run: a state not reached fails it (exit 1); its tmux
    server and its directory go however it ends."""
    try:
        yield
    except NotReached as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(root, ignore_errors=True)


def spread(values, digits):
    fmt = f"{{:.{digits}f}}"
    return f"{fmt.format(statistics.median(values))} [{fmt.format(min(values))}-{fmt.format(max(values))}]"


def ratio(ours, reference):
    return ours / reference if reference > 0 else float("inf")


# ---------------------------------------------------------------- start-up

def first_byte(argv, env):
    """Seconds from the fork to the first byte the program writes on its
    terminal (an 80 x 25 pseudo-terminal)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    began = time.perf_counter()
    process = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True, close_fds=True)
    os.close(slave)
    took = None
    ready, _, _ = select.select([master], [], [], 5)
    if ready:
        took = time.perf_counter() - began
    process.send_signal(signal.SIGTERM)
    # Drain while it restores the terminal, so it never blocks on output.
    deadline = time.time() + 3
    while process.poll() is None and time.time() < deadline:
        r, _, _ = select.select([master], [], [], 0.05)
        if r:
            try:
                os.read(master, 65536)
            except OSError:
                break
    if process.poll() is None:
        process.kill()
    process.wait()
    os.close(master)
    if took is None:
        raise NotReached(f"{argv[0]} wrote nothing in 5 s")
    return took


def run_time(argv, env):
    began = time.perf_counter()
    done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    took = time.perf_counter() - began
    return took, done


def bench_startup(hx16, launches, data_dir):
    env = dict(os.environ, TERM="xterm-256color", HX16_DIR=data_dir, HX16_PRINTER="file:" + data_dir + "/lpt.txt")
    version = subprocess.run([hx16, "--version"], stdout=subprocess.PIPE, text=True, env=env).stdout
    if not version.startswith("hx16 "):
        raise NotReached(f"--version printed {version!r}")
    help_text = subprocess.run([hx16, "--help"], stdout=subprocess.PIPE, text=True, env=env).stdout
    if "Usage: hx16" not in help_text:
        raise NotReached("--help printed no usage")
    if not subprocess.run(["tty-clock", "-v"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env).stdout:
        raise NotReached("tty-clock -v printed nothing")

    rows = {"first byte": ([], []), "--version": ([], []), "--help": ([], [])}
    launch = []  # the launcher's own cost: /bin/echo, which writes at once
    for _ in range(REPEATS):
        batch = {name: ([], []) for name in rows}
        echo = []
        for _ in range(launches):
            echo.append(first_byte(["/bin/echo", "x"], env))
            batch["first byte"][0].append(first_byte([hx16], env))
            batch["first byte"][1].append(first_byte(["tty-clock", "-s", "-c"], env))
            batch["--version"][0].append(run_time([hx16, "--version"], env)[0])
            batch["--help"][0].append(run_time([hx16, "--help"], env)[0])
            reference = run_time(["tty-clock", "-v"], env)[0]
            batch["--version"][1].append(reference)
            batch["--help"][1].append(reference)
        base = statistics.median(echo)
        launch.append(base * 1000)
        for name, (ours, ref) in batch.items():
            rows[name][0].append(statistics.median(ours) * 1000)
            rows[name][1].append(statistics.median(ref) * 1000)

    # The figures are of the whole launch, as a user sees it; the launcher's
    # own cost (a launch of /bin/echo, which writes at once) is shown beside.
    print(f"Start-up, ms (median of {launches} launches; median [min-max] of {REPEATS} batches); "
          f"the launcher alone (/bin/echo): {spread(launch, 2)} ms")
    print(f"{'':12} {'hx16':>22} {'reference':>22} {'ratio':>18}  goal")
    goals = {"first byte": 1.5, "--version": 3.0, "--help": 3.0}
    names = {"first byte": "tty-clock -s -c", "--version": "tty-clock -v", "--help": "tty-clock -v"}
    for name, (ours, ref) in rows.items():
        ratios = [a / b for a, b in zip(ours, ref)]
        met = "met" if statistics.median(ratios) <= goals[name] else "NOT met"
        print(f"{name:12} {spread(ours, 2):>22} {spread(ref, 2):>22} {'x' + spread(ratios, 2):>18}  "
              f"<= x{goals[name]} of {names[name]}: {met}")


# ---------------------------------------------------------------- states

class Tmux:
    def __init__(self, socket):
        self.socket = socket

    def __call__(self, *args, check=True):
        return subprocess.run(["tmux", "-L", self.socket, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, check=check).stdout

    def screen(self, name):
        return self("capture-pane", "-p", "-t", name)

    def keys(self, name, *keys):
        for key in keys:
            self("send-keys", "-t", name, key)
            time.sleep(0.3)

    def pid(self, name):
        return int(self("list-panes", "-t", name, "-F", "#{pane_pid}").strip())


def wait_for(tmux, name, predicate, what, timeout=5.0):
    deadline = time.time() + timeout
    while True:
        screen = tmux.screen(name)
        if predicate(screen):
            return screen
        if time.time() > deadline:
            raise NotReached(f"{name}: {what} did not show; the pane:\n{screen}")
        time.sleep(0.1)


def press_until(tmux, name, key, predicate, what, tries=12):
    """Sends key until predicate holds of the screen (a key sent while a
    screen is being drawn may be dropped, so one press is not relied on)."""
    for _ in range(tries):
        screen = tmux.screen(name)
        if predicate(screen):
            return screen
        tmux.keys(name, key)
        time.sleep(0.4)
    return wait_for(tmux, name, predicate, what, 2.0)


def menu_item(label):
    return lambda s: re.search(r"►\s*" + re.escape(label) + r"\s*◄", s) is not None


def line_with(screen, label):
    for line in screen.splitlines():
        if label in line:
            return line
    return ""


def field(screen, label, occurrence=0):
    lines = [line for line in screen.splitlines() if label in line]
    return lines[occurrence] if len(lines) > occurrence else ""


def open_menu(tmux, name, label, key="Down"):
    press_until(tmux, name, key, menu_item(label), f"the {label} item", tries=15)


LEVELS = {"Low": 0, "Medium": 1, "High": 2, "Game": 0, "Split": 1}


def choose_level(tmux, name, level):
    """The menu's selection starts on its first level and is shown in colour
    alone until Enter marks it: Right as many times as needed, Enter, then
    the mark must be on the level."""
    time.sleep(1)  # the menu's screen drawn before its keys
    tmux.keys(name, *(["Right"] * LEVELS[level]), "Enter")
    if level == "Split":  # its synchronization clears the bar; the timer's title shows it
        return
    wait_for(tmux, name, lambda s: re.search(r"►\s*" + level + r"\s*◄", s.splitlines()[1]) is not None,
             f"the {level} level")


def skip_sync(tmux, name):
    wait_for(tmux, name, lambda s: "Synchronize Real Time Clock" in s, "the synchronization")
    press_until(tmux, name, "S", lambda s: "Synchronize Real Time Clock" not in s, "the end of the synchronization")


def escape_entry(tmux, name):
    wait_for(tmux, name, lambda s: "Escape to Quit Data Entry" in s, "the data entry")
    press_until(tmux, name, "Escape", lambda s: "Escape to Quit Data Entry" not in s, "the end of the data entry")


def elapsed_rows(screen, label):
    return [line[22:] for line in screen.splitlines() if label in line]


class State:
    """One state of the program: how to reach it, what shows it is there."""

    def __init__(self, name, reach, check, running_label=None, goal=None):
        self.name = name
        self.reach = reach
        # check(tmux, name, before, after, between) raises NotReached; between
        # is the outside clock's seconds from the capture before to the one after.
        self.check = check
        self.running_label = running_label
        self.goal = goal


# How far a running figure may be from the outside clock between two
# captures: a frame is at most 1/20 s old, and each capture takes a few ms.
CAPTURE_TOLERANCE = 0.25

FIGURE = re.compile(r"(\d[\d,]*)\s+(\d\d)\s+(\d\d)\.(\d+)")


def figure_seconds(text):
    """The first hours, minutes and seconds.fraction figure of a text, in
    seconds (None without one)."""
    match = FIGURE.search(text)
    if match is None:
        return None
    hours, minutes, seconds, fraction = match.groups()
    return int(hours.replace(",", "")) * 3600 + int(minutes) * 60 + int(seconds) + float("0." + fraction)


def moved_with_the_clock(name, what, before, after, between):
    """A running figure moved (up or down) as far as the outside clock."""
    if before is None or after is None:
        raise NotReached(f"{name}: {what} shows no figure ({before!r} then {after!r})")
    moved = abs(after - before)
    if abs(moved - between) > CAPTURE_TOLERANCE:
        raise NotReached(f"{name}: {what} moved {moved:.4f} s while the outside clock moved {between:.4f} s")


def changes(label, count):
    """A running state: every one of the count rows holding label shows a
    figure, and each moved between the two captures as far as the outside
    clock did."""
    def check(tmux, name, before, after, between):
        a, b = elapsed_rows(before, label), elapsed_rows(after, label)
        if len(a) < count or len(b) < count:
            raise NotReached(f"{name}: fewer than {count} '{label}' rows:\n{after}")
        for i in range(count):
            if not re.search(r"\d", a[i]) or a[i] == b[i]:
                raise NotReached(f"{name}: '{label}' row {i + 1} did not change ({a[i]!r} then {b[i]!r}):\n{after}")
            moved_with_the_clock(name, f"'{label}' row {i + 1}", figure_seconds(a[i]), figure_seconds(b[i]), between)
    return check


def unchanged_text(text):
    def check(tmux, name, before, after, between):
        for screen in (before, after):
            if text not in screen:
                raise NotReached(f"{name}: '{text}' is not on the screen:\n{screen}")
    return check


def reach_time(tmux, name):
    wait_for(tmux, name, lambda s: "Hours" in s and "Seconds" in s and menu_item("Time")(s), "the Time screen")


def reach_menu(tmux, name):
    open_menu(tmux, name, "Up Timer")
    wait_for(tmux, name, lambda s: "UP TIMER" in s, "the Up Timer menu")


def reach_dates(tmux, name):
    open_menu(tmux, name, "Dates")
    time.sleep(1)


def reach_help(tmux, name):
    press_until(tmux, name, "F1", lambda s: "QUICK HELP REFERENCE SYSTEM" in s, "Quick Help", tries=3)


def reach_up2(tmux, name):
    open_menu(tmux, name, "Up Timer")
    choose_level(tmux, name, "Medium")
    skip_sync(tmux, name)
    wait_for(tmux, name, lambda s: "Use Race Timer?" in s, "the Race Timer question")
    press_until(tmux, name, "N", lambda s: "Use Race Timer?" not in s, "the answer No")
    escape_entry(tmux, name)
    press_until(tmux, name, "B", lambda s: len([l for l in elapsed_rows(s, "Elapsed Time:") if re.search(r"\d", l)]) == 2,
                "both Event Timers running", tries=3)


def reach_down2(tmux, name):
    open_menu(tmux, name, "Down Timer")
    choose_level(tmux, name, "Medium")
    skip_sync(tmux, name)
    escape_entry(tmux, name)
    wait_for(tmux, name, lambda s: "Enter Count Down Times" in s, "the count-down entry")
    # One hour on each: Up on timer 1's hours, three fields on, Up on timer 2's.
    tmux.keys(name, "Up", "Right", "Right", "Right", "Up")
    wait_for(tmux, name, lambda s: s.count("1:00:00") == 2, "one hour on both timers")
    press_until(tmux, name, "Enter", lambda s: "Enter Count Down Times" not in s, "the end of the count-down entry")
    press_until(tmux, name, "B", lambda s: len([l for l in elapsed_rows(s, "Time Remaining:") if re.search(r"\d", l)]) == 2,
                "both Down Timers running", tries=3)


def reach_lap(tmux, name):
    open_menu(tmux, name, "Lap Timer")
    choose_level(tmux, name, "Low")
    skip_sync(tmux, name)
    escape_entry(tmux, name)
    press_until(tmux, name, "S", lambda s: re.search(r"\d", field(s, "Elapsed Time:")[22:]) is not None,
                "the Lap Timer running", tries=3)


def reach_split(tmux, name):
    open_menu(tmux, name, "Game/Split")
    choose_level(tmux, name, "Split")
    skip_sync(tmux, name)
    wait_for(tmux, name, lambda s: "Split Timer" in s, "the Split Timer")
    escape_entry(tmux, name)
    press_until(tmux, name, "S", lambda s: re.search(r"Start Time: \d", s) is not None, "the Split Timer running", tries=3)


def reach_split_ready(tmux, name):
    """The Split Timer's run set up and waiting for its Start: the clock
    counts, nothing on the screen moves."""
    open_menu(tmux, name, "Game/Split")
    choose_level(tmux, name, "Split")
    skip_sync(tmux, name)
    wait_for(tmux, name, lambda s: "Split Timer" in s, "the Split Timer")
    escape_entry(tmux, name)


def split_waits(tmux, name, before, after, between):
    """Still waiting for its Start: no start time, the screen unchanged but
    for the clock line; then S starts it (the run was live all along)."""
    strip = lambda s: [line for line in s.splitlines()[3:] if "Start Time:" not in line]
    for screen in (before, after):
        if "Split Timer" not in screen or re.search(r"Start Time: \d", screen):
            raise NotReached(f"{name}: not waiting for its start:\n{screen}")
    if strip(before) != strip(after):
        raise NotReached(f"{name}: the screen moved while waiting:\n{before}\n{after}")
    press_until(tmux, name, "S", lambda s: re.search(r"Start Time: \d", s) is not None, "the Split Timer started", tries=3)


def split_changes(tmux, name, before, after, between):
    """The Split Timer: a start time, and the running split's figure (the
    hours, minutes and seconds row) moved between the captures as far as
    the outside clock did."""
    if not re.search(r"Start Time: \d", after):
        raise NotReached(f"{name}: no start time:\n{after}")
    figures = lambda s: re.findall(r"\d+\s+\d\d\s+\d\d\.\d\d", s.split("Hours  Minutes  Seconds", 1)[-1])
    if not figures(before) or figures(before) == figures(after):
        raise NotReached(f"{name}: the split time did not change:\n{before}\n{after}")
    moved_with_the_clock(name, "the split time", figure_seconds(figures(before)[0]), figure_seconds(figures(after)[0]),
                         between)


def reach_calibration(tmux, name):
    open_menu(tmux, name, "Calibrate")
    choose_level(tmux, name, "Medium")
    skip_sync(tmux, name)
    wait_for(tmux, name, lambda s: "Calibration in Progress" in s, "the calibration in progress")


def calibration_counts(data_dir):
    def check(tmux, name, before, after, between):
        unchanged_text("Calibration in Progress")(tmux, name, before, after, between)
        if not os.path.exists(os.path.join(data_dir, "HX16.JNL")):
            raise NotReached(f"{name}: no journal of a counting calibration in {data_dir}")
        # S stops the count and asks for the stop date and time.
        tmux.keys(name, "S")
        wait_for(tmux, name, lambda s: "Stop Date and Time" in s, "the stop entry after the count")
    return check


# How far a key sent through tmux may arrive from the moment it was sent.
KEY_TOLERANCE = 0.1


def press_timed(tmux, name, key, predicate, what, tries=3):
    """Sends key until predicate holds of the screen; the outside clock's
    reading just before the send that took."""
    for _ in range(tries):
        sent = time.perf_counter()
        tmux("send-keys", "-t", name, key)
        deadline = time.time() + 1.5
        while time.time() < deadline:
            if predicate(tmux.screen(name)):
                return sent
            time.sleep(0.05)
    raise NotReached(f"{name}: {what} did not show; the pane:\n{tmux.screen(name)}")


HIGH_START = {}  # session: the outside clock's reading at its start key
HIGH_SHOWN = {}  # session: (outside seconds, seconds by the ticks, total seconds shown)


def reach_high(tmux, name):
    open_menu(tmux, name, "Up Timer")
    choose_level(tmux, name, "High")
    escape_entry(tmux, name)
    wait_for(tmux, name, lambda s: re.search(r"√\s+Start", s) is not None, "High armed")
    HIGH_START[name] = press_timed(tmux, name, "S", lambda s: re.search(r"√\s+Stop", s) is not None,
                                   "High waiting for its stop")


def high_counts(tmux, name, before, after, between):
    """Waiting for its stop; then S stops it, and its total ticks and total
    seconds must be the outside clock's time from the start key to the stop
    key at the counter's rate."""
    if re.search(r"√\s+Stop", after) is None:
        raise NotReached(f"{name}: not waiting for its stop:\n{after}")
    stopped = press_timed(tmux, name, "S", lambda s: "Total  Seconds" in s and
                          re.search(r"\d{1,3}(,\d{3}){2,}", s.split("Total  Ticks", 1)[-1]) is not None,
                          "the total ticks after the stop")
    outside = stopped - HIGH_START[name]
    screen = tmux.screen(name)
    ticks = int(re.search(r"\d{1,3}(?:,\d{3})+", screen.split("Total  Ticks", 1)[1]).group(0).replace(",", ""))
    total = re.search(r"(\d+)\.(\d{10})", screen.split("Total  Seconds", 1)[1])
    if total is None:
        raise NotReached(f"{name}: no total seconds after the stop:\n{screen}")
    shown = float(total.group(0))
    HIGH_SHOWN[name] = (outside, ticks / HIGH_RATE, shown)
    for what, seconds in (("the total ticks", ticks / HIGH_RATE), ("the total seconds", shown)):
        if abs(seconds - outside) > KEY_TOLERANCE:
            raise NotReached(f"{name}: {what} give {seconds:.4f} s for {outside:.4f} s of the outside clock:\n{screen}")


def sample(pid):
    cpu = switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                cpu += int(f.read().split()[0])
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            continue  # a thread that just ended
    return cpu, switches


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def display_changes(tmux, name, label, seconds=3.0):
    """Changes a second of the rows holding label, from captures of the pane
    as fast as tmux gives them (a lower bound when the display changes
    faster than the captures come)."""
    last, changed, captures = None, 0, 0
    began = time.time()
    while time.time() - began < seconds:
        rows = elapsed_rows(tmux.screen(name), label)
        captures += 1
        if last is not None and rows != last:
            changed += 1
        last = rows
    took = time.time() - began
    return changed / took, captures / took


FLOORS = {21: "floor: wake+write 21/s", 20: "floor: wake+write 20/s"}


def build_floor(root):
    """bench/wake_floor.c built into root (None without a C compiler)."""
    cc = next((c for c in ("cc", "gcc", "clang") if shutil.which(c)), None)
    if cc is None:
        return None
    binary = os.path.join(root, "wake_floor")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "wake_floor.c")
    subprocess.run([cc, "-O2", "-o", binary, source], check=True)
    return binary


def bench_states(hx16, seconds, socket):
    root = tempfile.mkdtemp(prefix="hx16-cost-")
    tmux = Tmux(socket)
    try:
        calib_dir = os.path.join(root, "calibration")
        states = [
            State("Time", reach_time, unchanged_text("Hours"), goal="idle"),
            State("Up Timer menu", reach_menu, unchanged_text("UP TIMER"), goal="idle"),
            State("Dates", reach_dates, lambda *a: None, goal="idle"),
            State("Help", reach_help, unchanged_text("QUICK HELP REFERENCE SYSTEM"), goal="idle"),
            State("Up Medium, 2 running", reach_up2, changes("Elapsed Time:", 2), "Elapsed Time:", goal="medium"),
            State("Down Medium, 2 running", reach_down2, changes("Time Remaining:", 2), goal="running"),
            State("Lap Low running", reach_lap, changes("Elapsed Time:", 1), goal="running"),
            State("Split running", reach_split, split_changes, goal="running"),
            State("Split before its start", reach_split_ready, split_waits, goal="still"),
            State("Calibration counting", reach_calibration, calibration_counts(calib_dir), goal="still"),
            State("High waiting for stop", reach_high, high_counts, goal="still"),
        ]
        sessions = {}
        for i, state in enumerate(states):
            directory = calib_dir if state.reach is reach_calibration else os.path.join(root, f"s{i}")
            os.makedirs(directory, exist_ok=True)
            with open(os.path.join(directory, "HX16.CAL"), "wb") as f:
                f.write(NOMINAL_CALIBRATION)
            session = f"s{i}"
            sessions[state.name] = session
            tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                 f"TERM=xterm-256color HX16_DIR={directory} HX16_PRINTER=file:{directory}/lpt.txt {hx16}")
        tmux("new-session", "-d", "-s", "ref", "-x", "80", "-y", "25", "TERM=xterm-256color tty-clock -s -c")
        floor = build_floor(root)
        floors = {}
        if floor is not None:
            for rate, label in FLOORS.items():
                tmux("new-session", "-d", "-s", f"floor{rate}", "-x", "80", "-y", "25", f"{floor} {rate}")
                floors[label] = f"floor{rate}"
        time.sleep(1.5)
        for state in states:
            state.reach(tmux, sessions[state.name])
        # Dates and Help: each must show a screen of its own.
        time_screen = tmux.screen(sessions["Time"])
        for name in ("Dates",):
            screen = tmux.screen(sessions[name])
            if not menu_item(name)(screen) or screen.splitlines()[5] == time_screen.splitlines()[5]:
                raise NotReached(f"{name}: its screen did not open:\n{screen}")
        time.sleep(2)  # let each settle into its state

        names = [s.name for s in states] + ["tty-clock -s -c"] + list(floors)
        pids = {s.name: tmux.pid(sessions[s.name]) for s in states}
        pids["tty-clock -s -c"] = tmux.pid("ref")
        floor_before = {}
        for label, session in floors.items():
            pids[label] = tmux.pid(session)
            floor_before[label] = elapsed_rows(tmux.screen(session), "Elapsed Time:")
        before_screens = {s.name: (tmux.screen(sessions[s.name]), time.perf_counter()) for s in states}
        cpu = {n: [] for n in names}
        wakes = {n: [] for n in names}
        last = {n: sample(pids[n]) for n in names}
        for _ in range(REPEATS):
            began = time.perf_counter()
            time.sleep(seconds)
            took = time.perf_counter() - began
            for n in names:
                now = sample(pids[n])
                cpu[n].append(100 * (now[0] - last[n][0]) / (took * 1e9))
                wakes[n].append((now[1] - last[n][1]) / took)
                last[n] = now
        rss = {n: rss_kib(pids[n]) / 1024 for n in names}
        changes_per_second, captures_per_second = display_changes(tmux, sessions["Up Medium, 2 running"], "Elapsed Time:")
        after_screens = {s.name: (tmux.screen(sessions[s.name]), time.perf_counter()) for s in states}
        for state in states:
            (before, before_at), (after, after_at) = before_screens[state.name], after_screens[state.name]
            state.check(tmux, sessions[state.name], before, after, after_at - before_at)
        for label, session in floors.items():
            floor_after = elapsed_rows(tmux.screen(session), "Elapsed Time:")
            if len(floor_after) != 2 or floor_after == floor_before[label]:
                raise NotReached(f"{label}: its figures did not change:\n{tmux.screen(session)}")

        ref = "tty-clock -s -c"
        print(f"\nStates, {REPEATS} windows of {seconds:.0f} s, all at once with {ref} "
              f"(median [min-max]; ratio of the medians)")
        print(f"{'state':24} {'CPU % of a core':>24} {'x ref':>7} {'wake-ups/s':>22} {'x ref':>6} {'RSS MB':>7}  goals")
        ref_cpu, ref_wakes = statistics.median(cpu[ref]), statistics.median(wakes[ref])
        for n in names:
            c, w = statistics.median(cpu[n]), statistics.median(wakes[n])
            goal = next((s.goal for s in states if s.name == n), None)
            verdict = []
            if goal == "medium":
                verdict.append("CPU<=0.2%,x8: " + ("met" if c <= 0.2 and ratio(c, ref_cpu) <= 8 else "NOT met"))
                verdict.append("wake<=35/s: " + ("met" if w <= 35 else "NOT met"))
            elif goal in ("still", "idle"):
                verdict.append("wake<=3/s,CPU<=x2: " + ("met" if w <= 3 and ratio(c, ref_cpu) <= 2 else "NOT met"))
            if goal is not None:
                verdict.append("RSS<=4MB: " + ("met" if rss[n] <= 4 else "NOT met"))
            print(f"{n:24} {spread(cpu[n], 4):>24} {'x' + format(ratio(c, ref_cpu), '.1f'):>7} "
                  f"{spread(wakes[n], 1):>22} {'x' + format(ratio(w, ref_wakes), '.1f'):>6} {rss[n]:7.1f}  "
                  + "; ".join(verdict))
        print(f"Up Medium, 2 running: the elapsed rows changed {changes_per_second:.1f} times a second "
              f"({captures_per_second:.0f} captures a second; goal >= 20: "
              f"{'met' if changes_per_second >= 20 else 'NOT met'})")
        if floors:
            print("floor: bench/wake_floor.c, which does nothing but wake on a futex timeout and write two changed "
                  "figures, 21 times a second (hx16's display pace) and 20 (the least the display may change): "
                  "what the kernel alone takes for that pace")
        for outside, by_ticks, shown in HIGH_SHOWN.values():
            print(f"High run: {outside:.4f} s by the outside clock from start key to stop key; the ticks at 10 MHz "
                  f"give {by_ticks:.4f} s, the screen {shown:.4f} s (checked within {KEY_TOLERANCE} s)")
        print("Every state was reached and checked.")
    finally:
        tmux("kill-server", check=False)
        shutil.rmtree(root, ignore_errors=True)


class BusyCores:
    """Loops at nice 19, one a core, that take whatever CPU the rest leave."""

    def __init__(self, count):
        self.count = max(count, 0)
        self.began = time.perf_counter()
        self.loops = [subprocess.Popen([sys.executable, "-c", "while True: pass"], preexec_fn=self._lowest)
                      for _ in range(self.count)]

    @staticmethod
    def _lowest():
        """Nice 19, and killed with the benchmark however it ends."""
        os.nice(19)
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG

    def check(self):
        """The loops must have kept their cores busy: each ran, and together
        they had most of the time of their cores."""
        took = time.perf_counter() - self.began
        used = 0.0
        for loop in self.loops:
            if loop.poll() is not None:
                raise NotReached(f"a busy loop ended (exit {loop.returncode}): the cores were not kept busy")
            used += sample(loop.pid)[0] / 1e9
        share = used / (took * self.count) if self.count else 1.0
        print(f"The busy loops had {100 * share:.0f}% of their {self.count} cores.")
        if share < 0.5:
            raise NotReached(f"the busy loops had only {100 * share:.0f}% of their cores")

    def stop(self):
        for loop in self.loops:
            loop.kill()
            loop.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build directory holding hx16")
    parser.add_argument("--seconds", type=float, default=20, help="length of each of the three windows")
    parser.add_argument("--launches", type=int, default=15, help="launches in each start-up batch")
    parser.add_argument("--only", choices=["startup", "states"])
    parser.add_argument("--busy", action="store_true", help="keep every core but one busy at nice 19 meanwhile")
    args = parser.parse_args()
    # A benchmark stopped from outside still kills its panes and loops.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    hx16 = hx16_in(args.build)
    for tool in ("tty-clock", "tmux"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed (scripts/setup.sh installs it)")
    busy = BusyCores(os.cpu_count() - 1) if args.busy else None
    try:
        if busy is not None:
            print(f"{busy.count} of {os.cpu_count()} cores kept busy at nice 19 for the whole run")
        if args.only in (None, "startup"):
            with tempfile.TemporaryDirectory(prefix="hx16-start-") as data_dir:
                bench_startup(hx16, args.launches, data_dir)
        if args.only in (None, "states"):
            bench_states(hx16, args.seconds, f"hx16-cost-{os.getpid()}")
        if busy is not None:
            busy.check()
    except NotReached as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
    finally:
        if busy is not None:
            busy.stop()


if __name__ == "__main__":
    main()
