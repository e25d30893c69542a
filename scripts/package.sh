#!/usr/bin/env bash
# Builds the Debian package horologix16_VERSION_ARCH.deb in the repository's
# top directory: installs what is missing, builds hx16 (Release) in
# build-package/ with the compiler and linker flags of dpkg-buildflags
# (every hardening feature on) and runs CPack there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh package
# CMake reads no CPPFLAGS: they go with the compiler's flags. Given on the
# command line, not through the environment, so that a build directory
# configured before takes them too.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DHX_WERROR=ON -DHX_TESTS=OFF -DHX_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build build-package --target hx16 hx_docs
rm -f build-package/horologix16_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/horologix16_*.deb)
mv "$deb" .
echo "$(basename "$deb")"
