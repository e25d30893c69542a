#!/usr/bin/env bash
# Runs the commands the documents show, so that they cannot go stale
# unnoticed: every fenced block whose info string is "sh ci-checked" in
# README.md and docs/ARCHITECTURE.md, in order, each in its own bash with
# -euo pipefail from the repository's root. Blocks that need a terminal or
# install packages are left unmarked in the documents.
#
# Usage: check-doc-commands.sh [--list] [FILE...]
#   --list   print the blocks instead of running them
set -euo pipefail
cd "$(dirname "$0")/.."

list=0
if [ "${1:-}" = "--list" ]; then
    list=1
    shift
fi
files=("$@")
[ ${#files[@]} -gt 0 ] || files=(README.md docs/ARCHITECTURE.md)

extracted=$(mktemp)
trap 'rm -f "$extracted"' EXIT
blocks=0
for file in "${files[@]}"; do
    [ -f "$file" ] || { echo "check-doc-commands: no file $file" >&2; exit 1; }
    awk '
        # An opening fence with the marker starts a block; the next fence ends it.
        !inside && /^[[:space:]]*```sh[[:space:]]+ci-checked[[:space:]]*$/ { inside = 1; start = NR; body = ""; next }
        inside && /^[[:space:]]*```[[:space:]]*$/ { printf "%d\t%s%c", start, body, 0; inside = 0; next }
        inside { sub(/^[[:space:]]+/, ""); body = body $0 "\n" }
        END { if (inside) { printf "%s:%d: unterminated block\n", FILENAME, start > "/dev/stderr"; exit 1 } }
    ' "$file" >"$extracted"
    # Each block as "LINE<TAB>command lines..." records separated by NUL.
    while IFS= read -r -d '' record; do
        line="${record%%$'\t'*}"
        body="${record#*$'\t'}"
        blocks=$((blocks + 1))
        if [ $list -eq 1 ]; then
            printf '## %s:%s\n%s\n' "$file" "$line" "$body"
            continue
        fi
        printf '==> %s:%s\n%s\n' "$file" "$line" "$body"
        if ! bash -euo pipefail -c "$body"; then
            echo "check-doc-commands: the block at $file:$line failed" >&2
            exit 1
        fi
    done <"$extracted"
done
[ $blocks -gt 0 ] || { echo "check-doc-commands: no checked blocks found" >&2; exit 1; }
[ $list -eq 1 ] || echo "check-doc-commands: every checked block ran"
