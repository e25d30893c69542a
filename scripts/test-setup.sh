#!/usr/bin/env bash
# Runs scripts/setup.sh against a fake system: PATH holds only a dpkg that
# knows the installed packages of each case, an id that gives the case's
# user, an apt-get that records its calls, and a sudo where the case has
# one. Checks what it installs, through what, and that a user who can
# neither install nor use sudo is told in one line what to install as root.
# Usage: test-setup.sh [SOURCE_DIR]
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
setup="$root/scripts/setup.sh"
bash="$(command -v bash)"
grep="$(command -v grep)"
source "$(dirname "$0")/script-test.sh"

# A fake system in $tmp/bin: installed packages $1 (blank-separated), user
# id $2, sudo present ($3 = yes or no).
fake() {
  rm -rf "$tmp/bin" "$tmp/calls"
  mkdir -p "$tmp/bin"
  : >"$tmp/calls"
  printf '%s\n' $1 >"$tmp/installed"
  cat >"$tmp/bin/dpkg" <<EOF
#!$bash
[ "\$1" = -s ] && "$grep" -qxF -- "\$2" "$tmp/installed"
EOF
  cat >"$tmp/bin/id" <<EOF
#!$bash
echo $2
EOF
  cat >"$tmp/bin/apt-get" <<EOF
#!$bash
echo "apt-get \$*" >>"$tmp/calls"
EOF
  if [ "$3" = yes ]; then
    cat >"$tmp/bin/sudo" <<EOF
#!$bash
echo -n "sudo " >>"$tmp/calls"
"\$@"
EOF
  fi
  chmod +x "$tmp/bin"/*
}
run_setup() {  # SET: status in $status, stderr in $tmp/err
  status=0
  PATH="$tmp/bin" "$bash" "$setup" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
}

# The packages of a set, as setup.sh names them when all are missing.
fake "" 1000 no
run_setup run
run_missing="$(sed -n 's/.*apt-get install //p' "$tmp/err")"
run_setup test
test_missing="$(sed -n 's/.*apt-get install //p' "$tmp/err")"
for p in g++ cmake ninja-build libcups2-dev; do
  case " $run_missing " in *" $p "*) ;; *) fail "the run set lacks $p: $run_missing" ;; esac
  case " $test_missing " in *" $p "*) ;; *) fail "the test set lacks $p: $test_missing" ;; esac
done
# Running needs none of the tests' or the package's tools.
for p in libgtest-dev tmux chromium cups-daemon lintian clang libbenchmark-dev tty-clock; do
  case " $run_missing " in *" $p "*) fail "the run set installs $p" ;; esac
done
for p in libgtest-dev libgmock-dev tmux locales chromium cups-daemon; do
  case " $test_missing " in *" $p "*) ;; *) fail "the test set lacks $p: $test_missing" ;; esac
done

# installed | uid | sudo | set | status | apt-get calls (";"-separated) | stderr
cases=(
  "g++ cmake ninja-build libcups2-dev libmicrohttpd-dev libmicrohttpd12 libsdl2-2.0-0|1000|no|run|0||"
  "g++ ninja-build libcups2-dev libmicrohttpd-dev libmicrohttpd12 libsdl2-2.0-0|1000|no|run|1||setup.sh: missing packages; as root, run: apt-get update && apt-get install cmake"
  "g++ ninja-build libcups2-dev libmicrohttpd-dev libmicrohttpd12|1000|yes|run|0|sudo apt-get update -qq;sudo apt-get install -y -qq cmake libsdl2-2.0-0|"
  "g++ ninja-build libcups2-dev libmicrohttpd-dev libmicrohttpd12|0|no|run|0|apt-get update -qq;apt-get install -y -qq cmake libsdl2-2.0-0|"
  "g++ cmake ninja-build libcups2-dev libsdl2-2.0-0|0|yes|nonsense|2||setup.sh: unknown set 'nonsense' (run, test, package or all)"
)
for case in "${cases[@]}"; do
  IFS='|' read -r installed uid sudo set expected calls err <<<"$case"
  fake "$installed" "$uid" "$sudo"
  run_setup "$set"
  [ "$status" -eq "$expected" ] || fail "$case: status $status, stderr: $(cat "$tmp/err")"
  [ "$(cat "$tmp/err")" = "$err" ] || fail "$case: stderr: $(cat "$tmp/err")"
  [ "$(paste -sd ';' "$tmp/calls")" = "$calls" ] || fail "$case: apt-get calls: $(paste -sd ';' "$tmp/calls")"
done

finish "setup: every case installs what it should, or says what to install"
