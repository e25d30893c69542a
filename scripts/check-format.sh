#!/usr/bin/env bash
# Fails when a line that changed since BASE is not formatted as .clang-format
# says, and shows how it should read; formats nothing. The lines compared are
# those that differ between BASE and the working tree (uncommitted changes
# included); the rest of the tree is left as it is.
# Usage: check-format.sh [BASE] | --all
#   BASE  a commit; with --merge-base REF, the merge base of REF and HEAD.
#         Default: HEAD~1, the last commit's changes.
#   --all every C++ file git tracks (what .ci/run checks: the tree is
#         formatted as a whole), except the guide's samples in docs/examples,
#         which are laid out as the guide shows them.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--all" ]; then
    command -v clang-format-14 >/dev/null || { echo "check-format: clang-format-14 is not installed" >&2; exit 2; }
    mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^docs/examples/')
    if clang-format-14 --style=file --dry-run --Werror "${files[@]}"; then
        echo "check-format: all ${#files[@]} files are formatted"
        exit 0
    fi
    echo "check-format: the files above are not formatted (clang-format-14 -i --style=file FILE formats one)" >&2
    exit 1
fi
if [ "${1:-}" = "--merge-base" ]; then
    [ -n "${2:-}" ] || { echo "check-format: --merge-base needs a ref" >&2; exit 2; }
    base="$(git merge-base "$2" HEAD)"
else
    base="${1:-HEAD~1}"
fi
git rev-parse --verify --quiet "$base^{commit}" >/dev/null || { echo "check-format: no commit $base" >&2; exit 2; }
command -v clang-format-14 >/dev/null || { echo "check-format: clang-format-14 is not installed" >&2; exit 2; }

out="$(git clang-format-14 --binary clang-format-14 --style file --extensions h,cpp --diff "$base" -- 2>&1)" || {
    echo "$out" >&2
    exit 2
}
case "$out" in
"" | "no modified files to format" | "clang-format did not modify any files")
    echo "check-format: every line changed since $(git rev-parse --short "$base") is formatted"
    exit 0 ;;
esac
echo "$out"
echo "check-format: lines changed since $(git rev-parse --short "$base") are not formatted (above: how they should read)" >&2
exit 1
