#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or
# when anything but the machines themselves and main.cpp reaches into one of
# the two machines. Usage: check-layers.sh [SRC_DIR]
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"

# Lowest first; a layer may include its own headers and those of any layer
# before it.
layers=(pc core screen dosio print dates timebase calibration timers shell)
rank() {
    local i
    for i in "${!layers[@]}"; do
        [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
    done
    echo -1
}

status=0
while IFS= read -r -d '' file; do
    rel="${file#"$src"/}"
    from="${rel%%/*}"
    [ "$rel" = "main.cpp" ] && from=main
    while IFS= read -r line; do
        inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
        to="${inc%%/*}"
        [ "$to" = "$inc" ] && continue  # a header beside the file
        case "$inc" in
        pc/linux/* | pc/sim/*)
            machine="${inc#pc/}"; machine="${machine%%/*}"
            case "$rel" in pc/"$machine"/* | main.cpp) ;; *)
                echo "$rel: includes $inc: only the $machine machine and main.cpp may" >&2
                status=1 ;;
            esac
            continue ;;
        esac
        [ "$from" = main ] && continue
        rf=$(rank "$from"); rt=$(rank "$to")
        if [ "$rf" -lt 0 ] || [ "$rt" -lt 0 ]; then
            echo "$rel: includes $inc: folder not in the layer list" >&2
            status=1
        elif [ "$rt" -gt "$rf" ]; then
            echo "$rel: includes $inc: $to is a layer above $from" >&2
            status=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find "$src" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
[ $status -eq 0 ] && echo "layers: every include points down or across"
exit $status
