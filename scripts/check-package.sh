#!/usr/bin/env bash
# Builds the Debian package and checks it: lintian without an error or a
# warning, and without a hardening tag at the information level (-I: the
# stack protector, FORTIFY, PIE, RELRO and BIND_NOW), every file under /usr, the dependencies computed from the binary,
# the changelog's version, the unpacked program's --version and --help, and
# the manual page without a single warning or a path or command broken
# across lines.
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
# SDL2, libcups and libmicrohttpd (--serve) are loaded at their first use:
# recommended, never linked.
recommends=$(dpkg-deb -f "$deb" Recommends)
for lib in libSDL2 libcups libmicrohttpd; do
  ! grep -q "^$lib" <<<"$needed" || fail "the binary links $lib at start-up"
done
for package in libsdl2-2.0-0 libcups2 libmicrohttpd12; do
  grep -q "$package" <<<"$recommends" || fail "Recommends lacks $package: $recommends"
  ! grep -q "$package" <<<"$depends" || fail "Depends names $package: $depends"
done

version=$("$root/usr/bin/hx16" --version </dev/null)
[ "$version" = "hx16 $(dpkg-deb -f "$deb" Version)" ] || fail "--version says '$version'"
help=$("$root/usr/bin/hx16" --help </dev/null)
grep -q '^Usage: hx16' <<<"$help" || fail "--help lacks the usage"
grep -q 'Data directory' <<<"$help" || fail "--help names no data directory"
[ -f "$root/usr/share/doc/horologix16/README.md" ] || fail "no README in /usr/share/doc/horologix16"

# Debian's own checks; information and pedantic tags are advice only, but
# for the hardening ones.
command -v lintian >/dev/null || fail "lintian is not installed (scripts/setup.sh package installs it)"
lintian_status=0
lintian_output=$(lintian -I --tag-display-limit 0 "$deb" 2>&1) || lintian_status=$?
lintian_report=$(grep -E '^[EW]: |^I: .* hardening-' <<<"$lintian_output" || true)
[ -z "$lintian_report" ] || fail "lintian reports:
$lintian_report"
[ "$lintian_status" -eq 0 ] || fail "lintian failed ($lintian_status):
$lintian_output"

doc="$root/usr/share/doc/horologix16"
[ -f "$doc/copyright" ] || fail "no copyright file in /usr/share/doc/horologix16"
head -n 1 "$doc/copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not machine-readable"
changelog_version=$(zcat "$doc/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "the changelog's last entry is $changelog_version, the package $(dpkg-deb -f "$deb" Version)"

[ -f "$root/usr/share/man/man1/hx16.1.gz" ] || fail "no gzipped manual page in /usr/share/man/man1"
page=$(mktemp)
trap 'rm -rf "$root" "$page"' EXIT
zcat "$root/usr/share/man/man1/hx16.1.gz" >"$page"
# The title line names the page's date and the package's version.
th=$(head -n 1 "$page")
th_date=$(awk '{ print $4 }' <<<"$th")
[[ "$th_date" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}$ ]] && date -d "$th_date" >/dev/null 2>&1 ||
  fail "the manual page's .TH has no date (YYYY-MM-DD): $th"
grep -qF "\"horologix16 $(dpkg-deb -f "$deb" Version)\"" <<<"$th" ||
  fail "the manual page's .TH does not name version $(dpkg-deb -f "$deb" Version): $th"
# A path or a command broken across two lines cannot be copied: at every
# terminal width from 60 to 100, no line may end in a hyphen after a word
# that holds /, ., _, $ or ~, or that begins with hx16.
for width in $(seq 60 100); do
  broken=$(LC_ALL=C groff -man -Tascii -P-cbou -rLL=${width}n "$page" 2>/dev/null |
    awk '{ w = $NF } w ~ /-$/ && (w ~ /[\/._$~]/ || w ~ /^hx16/) { print }')
  [ -z "$broken" ] || fail "the manual page breaks a path or command at width $width:
$broken"
done
# As man renders it in a UTF-8 locale and in the C locale.
warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z "$page" 2>&1 >/dev/null
  LC_ALL=C groff -man -Tascii -ww -z "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page has warnings:
$warnings"
echo "check-package: $deb passes"
