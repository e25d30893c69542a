#!/usr/bin/env bash
# Installs what building and the tests need, where missing, builds
# everything (Release, warnings as errors) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_WERROR=ON -DHX_TESTS=ON -DHX_BENCH=ON >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"
