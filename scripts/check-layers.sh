#!/usr/bin/env bash
# Fails when a source file includes a header of a layer that its own layer
# does not declare, or when anything but the machines themselves and
# main.cpp reaches into one of the two machines.
# Usage: check-layers.sh [SRC_DIR [CMAKELISTS]]
#
# The table of allowed dependencies is the one the build uses: every
# `hx_layer(NAME src/DIR [DEPS ...])` line of CMakeLists.txt (one call per
# line). A file in DIR may include the headers of DIR itself and of every
# layer NAME declares, directly or through a declared layer (what the
# build's include paths give it). src/main.cpp, the composition root, may
# include every layer.
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
cmakelists="${2:-$src/../CMakeLists.txt}"

declare -A folderOf   # library -> folder below src/
declare -A depsOf     # library -> the layer libraries it declares
declare -A libOf      # folder -> library
while IFS= read -r line; do
    words=()
    [[ "$line" =~ ^[[:space:]]*hx_layer\(([^\)]*)\) ]] && read -r -a words <<<"${BASH_REMATCH[1]}"
    if [ "${#words[@]}" -lt 2 ] || [[ "${words[1]}" != src/* ]]; then
        echo "$cmakelists: cannot read the layer declaration: $line" >&2
        exit 2
    fi
    lib="${words[0]}"
    folder="${words[1]#src/}"
    folderOf[$lib]="$folder"
    libOf[$folder]="$lib"
    deps=""
    for dep in "${words[@]:2}"; do
        [[ "$dep" == hx_* ]] && deps+=" $dep"  # not Threads::Threads and the like
    done
    depsOf[$lib]="$deps"
done < <(grep -E '^[[:space:]]*hx_layer\(' "$cmakelists" || true)
if [ "${#folderOf[@]}" -eq 0 ]; then
    echo "$cmakelists: no hx_layer() declarations" >&2
    exit 2
fi
for lib in "${!depsOf[@]}"; do
    for dep in ${depsOf[$lib]}; do
        if [ -z "${folderOf[$dep]+set}" ]; then
            echo "$cmakelists: $lib declares $dep, which is not an hx_layer()" >&2
            exit 2
        fi
    done
done

# The folders a layer may include: its own and, transitively, those of the
# layers it declares.
declare -A allowed
closure() {
    local lib="$1" seen=" $1 " todo="$1" next dep
    local folders=" ${folderOf[$1]} "
    while [ -n "$todo" ]; do
        next=""
        for lib in $todo; do
            for dep in ${depsOf[$lib]}; do
                case "$seen" in *" $dep "*) continue ;; esac
                seen+="$dep "
                folders+="${folderOf[$dep]} "
                next+=" $dep"
            done
        done
        todo="$next"
    done
    echo "$folders"
}
for lib in "${!folderOf[@]}"; do
    allowed[${folderOf[$lib]}]=$(closure "$lib")
done

status=0
while IFS= read -r -d '' file; do
    rel="${file#"$src"/}"
    from="${rel%/*}"
    [ "$from" = "$rel" ] && from=""  # a file at the top of src/
    if [ "$rel" != "main.cpp" ] && [ -z "${libOf[$from]+set}" ]; then
        echo "$rel: ${from:-src} is not the folder of an hx_layer() in $cmakelists" >&2
        status=1
    fi
done < <(find "$src" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

include_re='^([^:]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
while IFS= read -r line; do
    [[ "$line" =~ $include_re ]] || continue
    rel="${BASH_REMATCH[1]#"$src"/}"
    inc="${BASH_REMATCH[2]}"
    from="${rel%/*}"
    [ "$from" = "$rel" ] && from=""
    to="${inc%/*}"
    [ "$to" = "$inc" ] && continue  # a header beside the file
    if [ -z "${libOf[$to]+set}" ]; then
        echo "$rel: includes $inc: $to is not the folder of an hx_layer()" >&2
        status=1
        continue
    fi
    [ "$rel" = "main.cpp" ] && continue
    [ -z "${allowed[$from]+set}" ] && continue  # reported above
    case "${allowed[$from]}" in *" $to "*) continue ;; esac
    case "$to" in
    pc/linux | pc/sim)
        echo "$rel: includes $inc: only the ${to#pc/} machine and main.cpp may" >&2 ;;
    *)
        echo "$rel: includes $inc: ${libOf[$from]} does not declare ${libOf[$to]}" \
            "(it may include:${allowed[$from]% })" >&2 ;;
    esac
    status=1
done < <(find "$src" \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' || true)
[ $status -eq 0 ] && echo "layers: every include is of a layer its own declares"
exit $status
