#!/usr/bin/env bash
# Holds the guide's samples to the files the build compiles and tests:
# every fenced block of docs/ARCHITECTURE.md whose info string names a file
# ("```cpp docs/examples/DemoScreen.h") must equal that file byte for byte,
# and every file in docs/examples must be shown by such a block.
# Usage: check-guide-samples.sh [SOURCE_DIR [GUIDE]]
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
guide="${2:-$root/docs/ARCHITECTURE.md}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Each named block into $tmp/blocks/<n> with its name in $tmp/names.
mkdir -p "$tmp/blocks"
awk -v out="$tmp/blocks" -v names="$tmp/names" '
    !inside && /^```[a-z]+ docs\/examples\/[^ ]+$/ { inside = 1; n++; file = out "/" n; printf "" > file
                                                    print NR " " $2 >> names; next }
    inside && /^```$/ { inside = 0; close(file); next }
    inside { print >> file }
    END { if (inside) { print "unterminated sample block" > "/dev/stderr"; exit 1 } }
' "$guide"
[ -s "$tmp/names" ] || { echo "$guide: no sample blocks (\`\`\`cpp docs/examples/NAME)" >&2; exit 1; }

status=0
n=0
declare -A shown
while read -r line name; do
    n=$((n + 1))
    shown[$name]=1
    if [ ! -f "$root/$name" ]; then
        echo "$guide:$line: shows $name, which does not exist" >&2
        status=1
    elif ! diff -u --label "$name" --label "$guide:$line" "$root/$name" "$tmp/blocks/$n" >&2; then
        echo "$guide:$line: the block differs from $name (above)" >&2
        status=1
    fi
done <"$tmp/names"
for file in "$root"/docs/examples/*; do
    name="docs/examples/${file##*/}"
    if [ -z "${shown[$name]+set}" ]; then
        echo "$name: no block of $guide shows it" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "guide samples: every block equals its file ($n blocks)"
exit $status
