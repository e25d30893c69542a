#!/usr/bin/env bash
# Installs what building and running need, where missing, builds hx16
# (Release) and runs it. A new build directory is made without the tests
# and benchmarks (scripts/test.sh turns them on), so that running needs
# none of their packages.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
options=()
[ -f build/CMakeCache.txt ] || options=(-DHX_TESTS=OFF -DHX_BENCH=OFF)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
cmake --build build --target hx16
exec ./build/hx16 "$@"
