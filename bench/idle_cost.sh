#!/usr/bin/env bash
# What the program costs while it sits on a screen, side by side with
# tty-clock (Debian's tty-clock package) in one run: each runs in an 80 x 25
# tmux pane of its own for the same window, and the bench reports, per
# process, the CPU time of all its threads (schedstat, in nanoseconds) as a
# share of one core and the wake-ups a second (every thread's voluntary
# and involuntary context switches), then the ratios to tty-clock.
#
# Panes: the Time screen, the About screen (only the clock line changes),
# a Medium Up Timer run with Event Timer 1 counting, and `tty-clock -s -c`.
#
# Usage: bench/idle_cost.sh [build dir] [seconds]    (default: build, 60)
# Targets: Time and About at most 3x tty-clock's CPU and under 40 wake-ups
# a second; the Up Timer run under 0.5% of one core.
set -euo pipefail
build=${1:-build}
seconds=${2:-60}
hx16=$(realpath "$build/hx16")
command -v tty-clock >/dev/null || { echo "tty-clock is not installed (apt-get install tty-clock)"; exit 1; }
dir=$(mktemp -d)
socket="hx16-idle-$$"
tmux_() { tmux -L "$socket" "$@"; }
cleanup() { tmux_ kill-server 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT

# A calibration record with Low and Medium at their nominal rates, made by
# the program's own Calibrate screen would take a day: write its 64 bytes.
python3 - "$dir/HX16.CAL" <<'PY'
import struct, sys
day = 2_449_903  # 4 July 1995
def level(ticks, spt):
    return struct.pack('<QQI', ticks, spt, day)
record = level(1_280_000, 78_125_000) + level(40_960_000, 2_441_406) + bytes(20) + bytes(4)
open(sys.argv[1], 'wb').write(record.ljust(64, b'\0'))
PY

start_pane() {  # name command
    mkdir -p "$dir/$1"
    cp "$dir/HX16.CAL" "$dir/$1/" 2>/dev/null || true
    tmux_ new-session -d -s "$1" -x 80 -y 25 "HX16_DIR=$dir/$1 $2"
}
start_pane time "$hx16"
start_pane about "$hx16"
start_pane uptimer "$hx16"
tmux_ new-session -d -s ttyclock -x 80 -y 25 "tty-clock -s -c"
sleep 2
# About: down to the About item (moving onto a left-menu item opens it).
for _ in 1 2 3 4 5 6 7; do tmux_ send-keys -t about Down; sleep 0.3; done
# Up Timer: the item, Medium, Enter, Skip the synchronization, Escape the
# name entry, 1 to start Event Timer 1.
for k in Down Down Right Enter S; do tmux_ send-keys -t uptimer "$k"; sleep 1; done
sleep 1.5
tmux_ send-keys -t uptimer Escape; sleep 1
tmux_ send-keys -t uptimer 1; sleep 1

pid_of() { tmux_ list-panes -t "$1" -F '#{pane_pid}'; }
# CPU nanoseconds and context switches of every thread of a process.
sample() {
    local pid=$1 cpu=0 switches=0 t
    for t in /proc/"$pid"/task/*; do
        read -r ns _ < "$t/schedstat" || continue
        cpu=$((cpu + ns))
        local v n
        v=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")
        n=$(awk '/^nonvoluntary_ctxt_switches/ {print $2}' "$t/status")
        switches=$((switches + v + n))
    done
    echo "$cpu $switches"
}
# Threads come and go (the speaker, the printer): sample the whole process
# through its own totals as well, which count exited threads.
names=(time about uptimer ttyclock)
declare -A pid before after
for n in "${names[@]}"; do pid[$n]=$(pid_of "$n"); before[$n]=$(sample "${pid[$n]}"); done
t0=$(date +%s%N)
sleep "$seconds"
t1=$(date +%s%N)
for n in "${names[@]}"; do after[$n]=$(sample "${pid[$n]}"); done
tmux_ capture-pane -p -t uptimer | sed -n 7,10p | sed 's/^/  uptimer pane: /'
elapsed=$((t1 - t0))

declare -A share wakes
printf '%-10s %12s %14s\n' screen "CPU % core" "wake-ups/s"
for n in "${names[@]}"; do
    read -r c0 s0 <<<"${before[$n]}"
    read -r c1 s1 <<<"${after[$n]}"
    share[$n]=$(awk -v c=$((c1 - c0)) -v e="$elapsed" 'BEGIN {printf "%.4f", 100 * c / e}')
    wakes[$n]=$(awk -v s=$((s1 - s0)) -v e="$elapsed" 'BEGIN {printf "%.1f", s * 1e9 / e}')
    printf '%-10s %12s %14s\n' "$n" "${share[$n]}" "${wakes[$n]}"
done
for n in time about uptimer; do
    awk -v a="${share[$n]}" -v b="${share[ttyclock]}" -v w="${wakes[$n]}" -v x="${wakes[ttyclock]}" -v n="$n" \
        'BEGIN {printf "%-10s x%.1f the CPU of tty-clock, x%.1f its wake-ups\n", n, (b > 0 ? a / b : 0), (x > 0 ? w / x : 0)}'
done
