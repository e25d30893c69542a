#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, where missing.
set -euo pipefail
packages=(g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev tmux locales clang libclang-rt-14-dev
  libcups2-dev cups-daemon cups-client cups-filters printer-driver-cups-pdf poppler-utils
  dpkg-dev file groff-base lintian
  libmicrohttpd-dev  # the live board's HTTP server (hx16 --serve), loaded only by it
  chromium  # the HTML report's browser test (BrowserReport), with poppler-utils' pdftotext
  tty-clock)  # tty-clock: the reference of bench/cost.py
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi
