#!/usr/bin/env bash
# Fails when a source file includes a header of a layer that its own layer
# does not declare, or when anything but the machines themselves and
# main.cpp reaches into one of the two machines.
# Usage: check-layers.sh [--only-built] [SRC_DIR [CMAKELISTS [BUILD_DIR]]]
#        check-layers.sh --sources-only [SRC_DIR [CMAKELISTS]]
#
# The table of allowed dependencies is the one the build uses: every
# `hx_layer(NAME src/DIR [DEPS ...])` line of CMakeLists.txt (one call per
# line). A file in DIR may include the headers of DIR itself and of every
# layer NAME declares, directly or through a declared layer (what the
# build's include paths give it). src/main.cpp, the composition root, may
# include every layer.
#
# Two readings are checked against the table. What the compiler read: the
# dependency record Ninja keeps of every translation unit in BUILD_DIR
# (default: the build directory beside SRC_DIR), so an include however it
# is written (<...>, split by a line continuation, a relative path) counts
# as the header it reached; every .cpp below SRC_DIR must have a record
# (--only-built: only those that have one, for a partial build). And the
# include lines as text, which also cover headers no translation unit reads
# (--sources-only: this reading alone, without a build).
set -euo pipefail
mode=build
case "${1:-}" in
--only-built) mode=built; shift ;;
--sources-only) mode=sources; shift ;;
esac
src="${1:-$(dirname "$0")/../src}"
src="$(cd "$src" && pwd)"
cmakelists="${2:-$src/../CMakeLists.txt}"
build="${3:-$src/../build}"
if [ "$mode" != sources ]; then
    if [ ! -f "$build/build.ninja" ]; then
        echo "$build: no Ninja build to read the compiler's dependencies from (build first, or --sources-only)" >&2
        exit 2
    fi
    build="$(cd "$build" && pwd)"
fi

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
# What the compiler read, translation unit by translation unit. A header
# counts by the path it was reached by, made plain (no "..", links kept): a
# layer's include directory (BUILD/include/NAME/FOLDER/x.h) or the sources
# (SRC/FOLDER/x.h). Headers elsewhere (the system's, the tests') are no
# layer's.
if [ "$mode" != sources ]; then
    table=""
    for folder in "${!allowed[@]}"; do
        table+="$folder|${libOf[$folder]}|${allowed[$folder]}"$'\n'
    done
    deps="$(mktemp)"
    trap 'rm -f "$deps"' EXIT
    if ! ninja -C "$build" -t deps >"$deps" 2>&1; then
        echo "$build: ninja -t deps failed: $(cat "$deps")" >&2
        exit 2
    fi
    python3 - "$src" "$build" "$mode" "$deps" "$table" <<'PY' || status=1
import os, sys
src, build, mode, deps_file, table = sys.argv[1:6]
allowed, lib_of = {}, {}
for row in table.splitlines():
    if row:
        folder, lib, folders = row.split("|")
        allowed[folder], lib_of[folder] = folders.split(), lib
include_root = os.path.join(build, "include") + os.sep

def folder_of(path):
    """The folder below src/ of a header or source by the path it was reached by, or None."""
    path = os.path.normpath(path)
    if path.startswith(include_root):
        parts = path[len(include_root):].split(os.sep)  # NAME, FOLDER..., x.h
        return "/".join(parts[1:-1]) if len(parts) > 2 else None
    if path.startswith(src + os.sep):
        return os.path.dirname(path[len(src) + 1:])
    return None

# "OBJECT: #deps N, deps mtime T (VALID)", then the source and the headers
# it read, indented.
records = {}
source = None
for line in open(deps_file):
    if not line.startswith(" "):
        source = "" if "#deps" in line else None
        continue
    path = line.strip()
    if source == "":
        source = os.path.normpath(path)
        records.setdefault(source, [])
    elif source:
        records[source].append(path)

status = 0
for source, headers in sorted(records.items()):
    if not source.startswith(src + os.sep):
        continue  # tests, benchmarks, the guide's samples
    rel = source[len(src) + 1:]
    frm = folder_of(source)
    if rel == "main.cpp" or frm not in allowed:
        continue  # the composition root; a folder of no layer is reported above
    reported = set()
    for header in headers:
        to = folder_of(header)
        if to is None or to == "" or to in allowed[frm] or to in reported:
            continue
        reported.add(to)
        if to not in lib_of:
            why = f"{to} is not the folder of an hx_layer()"
        elif to in ("pc/linux", "pc/sim"):
            why = f"only the {to[3:]} machine and main.cpp may"
        else:
            why = f"{lib_of[frm]} does not declare {lib_of[to]} (it may include: {' '.join(allowed[frm])})"
        print(f"{rel}: the compiler read {os.path.normpath(header)}: {why}", file=sys.stderr)
        status = 1

if mode == "build":
    for directory, _, names in os.walk(src):
        for name in sorted(names):
            path = os.path.join(directory, name)
            if name.endswith(".cpp") and path not in records:
                print(f"{path[len(src) + 1:]}: no dependency record in {build} (build first)", file=sys.stderr)
                status = 1
if not any(source.startswith(src + os.sep) for source in records):
    print(f"{build}: no dependency record of a source below {src} (build first)", file=sys.stderr)
    status = 1
sys.exit(status)
PY
fi

[ $status -eq 0 ] && echo "layers: every include is of a layer its own declares"
exit $status
