#!/usr/bin/env bash
# Installs the Debian packages of one set, where missing:
#   run      what building and running the program need (scripts/run.sh)
#   test     run, and what the tests need (scripts/test.sh)
#   package  run, and what building and checking the Debian package need
#            (scripts/package.sh, scripts/check-package.sh)
#   all      every set, and the benchmarks' and the fuzzer's (the default;
#            what .ci/run and the Development section of README.md use)
# As root it installs with apt-get, otherwise through sudo. Without sudo it
# names the missing packages in one line, to be installed as root, and
# stops with status 1.
set -euo pipefail

run=(g++ cmake ninja-build libcups2-dev
  libmicrohttpd-dev libmicrohttpd12  # the live board's HTTP server (hx16 --serve), loaded only by it
  libsdl2-2.0-0)  # the speaker's tones; the terminal's bell without it
test=("${run[@]}" libgtest-dev libgmock-dev libsdl2-dev tmux locales python3
  cups-daemon cups-client cups-filters printer-driver-cups-pdf  # the CUPS scheduler tests
  chromium poppler-utils  # the HTML report's browser test (BrowserReport), with pdftotext
  strace  # the flush-order test (FlushOrderEndToEnd)
  pulseaudio pulseaudio-utils)  # a sound server and its recorder for the beep's timeline test
package=("${run[@]}" dpkg-dev file groff-base lintian)
all=("${test[@]}" "${package[@]}" pkg-config libbenchmark-dev clang libclang-rt-14-dev clang-format-14
  tty-clock)  # tty-clock: the reference of bench/cost.py

set_name="${1:-all}"
case "$set_name" in
  run) packages=("${run[@]}") ;;
  test) packages=("${test[@]}") ;;
  package) packages=("${package[@]}") ;;
  all) packages=("${all[@]}") ;;
  *) echo "setup.sh: unknown set '$set_name' (run, test, package or all)" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  case " ${missing[*]} " in *" $p "*) continue ;; esac
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup.sh: missing packages; as root, run: apt-get update && apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo="sudo"
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
