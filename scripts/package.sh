#!/usr/bin/env bash
# Builds the Debian package horologix16_VERSION_ARCH.deb in the repository's
# top directory: installs what is missing, builds hx16 (Release) in
# build-package/ and runs CPack there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_WERROR=ON -DHX_TESTS=OFF -DHX_BENCH=OFF \
  >/dev/null
cmake --build build-package --target hx16 hx_docs
rm -f build-package/horologix16_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/horologix16_*.deb)
mv "$deb" .
echo "$(basename "$deb")"
