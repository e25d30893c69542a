# Sourced by the script tests (test-check-layers.sh, test-setup.sh): a
# temporary directory $tmp removed at the end, a count of failures, each
# said on standard error, and the end of the test with its status.
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# The message when nothing failed; status 1 when anything did.
finish() {
    [ $failures -eq 0 ] && echo "$1"
    exit $((failures > 0))
}
