#!/usr/bin/env bash
# Runs the README's test command as an ordinary user would: an account made
# with useradd -m (created when missing), entered with `su -` (the POSIX
# locale: LANG and every LC_ variable empty, no TZ), in a copy of the tree
# that the user owns. Run as root after scripts/test.sh has installed the
# packages, so that this run installs nothing; the tests that are skipped
# as root (a directory root may write anyway) run here.
# Usage: test-as-user.sh [USER]   (default: hx16ci)
set -euo pipefail
cd "$(dirname "$0")/.."
user="${1:-hx16ci}"
if [ "$(id -u)" -ne 0 ]; then
  echo "test-as-user.sh: needs root to make the user and enter it with su" >&2
  exit 2
fi
id "$user" >/dev/null 2>&1 || useradd -m "$user"
home=$(getent passwd "$user" | cut -d: -f6)
tree="$home/tree"
rm -rf "$tree"
install -d -o "$user" -g "$(id -gn "$user")" "$tree"
# The sources as committed or about to be (never a build directory).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf - | tar -xf - -C "$tree"
else
  tar --exclude='./build*' --exclude='./*.deb' -cf - . | tar -xf - -C "$tree"
fi
chown -R "$user:" "$tree"
# su - gives a login environment; the locale variables a system default
# may add are taken away too, so the run is in the POSIX locale.
su - "$user" -c '
  for name in $(env | sed -n "s/^\(LANG\|LANGUAGE\|LC_[A-Z_]*\|TZ\)=.*/\1/p"); do unset "$name"; done
  echo "test-as-user.sh: $(id -un), LANG=${LANG:-(empty)}, LC_CTYPE is $(locale 2>/dev/null | sed -n "s/^LC_CTYPE=//p")"
  cd ~/tree && bash scripts/test.sh'
