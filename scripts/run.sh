#!/usr/bin/env bash
# Installs what is missing, builds hx16 (Release) and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target hx16
exec ./build/hx16 "$@"
