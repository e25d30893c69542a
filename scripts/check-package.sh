#!/usr/bin/env bash
# Builds the Debian package and checks it: every file under /usr, the
# dependencies computed from the binary, the unpacked program's --version
# and --help, and the manual page without a single warning.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(bash scripts/package.sh | tail -n 1)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() { echo "check-package: $*" >&2; exit 1; }

outside=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -Ev '^\./(usr(/.*)?)?$' || true)
[ -z "$outside" ] || fail "installs outside /usr: $outside"
dpkg-deb -x "$deb" "$root"
# Each shared library the binary needs is named in Depends.
depends=$(dpkg-deb -f "$deb" Depends)
needed=$(readelf -d "$root/usr/bin/hx16" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
for pair in libc.so:libc6 libstdc++.so:libstdc++6 libcups.so:libcups2 libSDL2-2.0.so:libsdl2; do
  if grep -q "^${pair%%:*}" <<<"$needed"; then
    grep -q "${pair#*:}" <<<"$depends" || fail "Depends lacks ${pair#*:}: $depends"
  fi
done
# SDL2 and libcups are loaded at their first use: recommended, never linked.
recommends=$(dpkg-deb -f "$deb" Recommends)
for lib in libSDL2 libcups; do
  ! grep -q "^$lib" <<<"$needed" || fail "the binary links $lib at start-up"
done
for package in libsdl2-2.0-0 libcups2; do
  grep -q "$package" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
  ! grep -q "$package" <<<"$depends" || fail "Depends names $package: $depends"
done

version=$("$root/usr/bin/hx16" --version </dev/null)
[ "$version" = "hx16 $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
help=$("$root/usr/bin/hx16" --help </dev/null)
grep -q '^Usage: hx16' <<<"$help" || fail "--help lacks the usage"
grep -q 'Data directory' <<<"$help" || fail "--help names no data directory"
[ -f "$root/usr/share/doc/horologix16/README.md" ] || fail "no README in /usr/share/doc/horologix16"

page="$root/usr/share/man/man1/hx16.1"
[ -f "$page" ] || fail "no manual page in /usr/share/man/man1"
# As man renders it in a UTF-8 locale and in the C locale.
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null
  LC_ALL=C groff -man -Tascii -ww -z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings:
$warnings"
echo "check-package: $deb passes"
