#!/usr/bin/env bash
# Plants includes that break the layers and expects both guards to catch
# them: scripts/check-layers.sh, run on a temporary copy of the sources with
# the include added (its reading of the include lines, and its reading of
# what the compiler read in a build of the copy), and the compiler, given a
# layer's own compile line (from BUILD_DIR/compile_commands.json) on a file
# with that include.
# Usage: test-check-layers.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
root="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
check="$root/scripts/check-layers.sh"
source "$(dirname "$0")/script-test.sh"

# A fresh copy of src/ and CMakeLists.txt in $tmp/copy.
fresh() {
    rm -rf "$tmp/copy"
    mkdir -p "$tmp/copy"
    cp -rL "$root/src" "$root/CMakeLists.txt" "$tmp/copy/"
}
run_check() { bash "$check" --sources-only "$tmp/copy/src" "$tmp/copy/CMakeLists.txt" >"$tmp/out" 2>&1; }

fresh
run_check || fail "the unchanged sources fail the check: $(cat "$tmp/out")"

# FILE below src/ | the include planted in it | what the check must say
plants=(
    'core/Layouts.h|pc/Machine.h|core/Layouts.h: includes pc/Machine.h: hx_core does not declare hx_pc'
    'datescreens/Life.h|calibration/Calibrate.h|hx_datescreens does not declare hx_calibration'
    'context/ScreenContext.h|calibration/Calibrate.h|hx_context does not declare hx_calibration'
    'dates/Holidays.h|print/Printer.h|hx_dates does not declare hx_print'
    'dates/DateArithmetic.h|screen/Screen.h|hx_dates does not declare hx_screen'
    'timebase/CalibrationFile.cpp|datescreens/DatesScreen.h|hx_timebase does not declare hx_datescreens'
    'screen/Screen.h|dosio/DosCalls.h|hx_screen does not declare hx_dosio'
    'timers/UpTimer.h|pc/sim/SimMachine.h|only the sim machine and main.cpp may'
    'shell/App.h|pc/linux/LinuxMachine.h|only the linux machine and main.cpp may'
    'core/Layouts.h|nowhere/Thing.h|nowhere is not the folder of an hx_layer()'
)
for plant in "${plants[@]}"; do
    IFS='|' read -r file inc message <<<"$plant"
    fresh
    printf '#include "%s"\n' "$inc" >>"$tmp/copy/src/$file"
    if run_check; then
        fail "check-layers.sh passes $file including $inc"
    elif ! grep -qF "$message" "$tmp/out"; then
        fail "check-layers.sh on $file including $inc: expected \"$message\", got: $(cat "$tmp/out")"
    fi
done

# A folder that no hx_layer() declares is not a layer of its own.
fresh
mkdir -p "$tmp/copy/src/dates/screens"
printf '#include "dates/Calendar.h"\n' >"$tmp/copy/src/dates/screens/Extra.h"
if run_check; then
    fail "check-layers.sh passes a file in an undeclared folder"
fi

# The table is the CMake declarations: declaring the dependency there makes
# the same include pass, and dropping a declaration makes the include fail.
fresh
sed -i -E 's/^hx_layer\(hx_core src\/core\)/hx_layer(hx_core src\/core hx_pc)/' "$tmp/copy/CMakeLists.txt"
printf '#include "pc/Machine.h"\n' >>"$tmp/copy/src/core/Layouts.h"
run_check || fail "check-layers.sh ignores hx_core declaring hx_pc in CMakeLists.txt: $(cat "$tmp/out")"
fresh
sed -i -E 's/^(hx_layer\(hx_timebase src\/timebase) hx_dates /\1 /' "$tmp/copy/CMakeLists.txt"
if run_check; then
    fail "check-layers.sh passes timebase including the date engine once CMakeLists.txt no longer declares it"
fi

# A declaration the check cannot read is an error, never a pass.
fresh
sed -i -E 's/^(hx_layer\(hx_timebase src\/timebase) (.*)$/\1\n  \2/' "$tmp/copy/CMakeLists.txt"
if run_check; then
    fail "check-layers.sh passes an hx_layer() call split over two lines"
elif ! grep -qF "cannot read the layer declaration" "$tmp/out"; then
    fail "check-layers.sh on a split hx_layer() call: $(cat "$tmp/out")"
fi

# What the compiler read: includes that compile although they cross the
# layers (a path relative to an include directory in <...>, a relative path
# split by a line continuation), which no reading of include lines as text
# can be trusted to see, fail the check once the copy is built.
fresh
cmake -S "$tmp/copy" -B "$tmp/copy/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHX_TESTS=OFF -DHX_BENCH=OFF \
    >"$tmp/out" 2>&1 || fail "the copy does not configure: $(tail -n 5 "$tmp/out")"
build_copy() { cmake --build "$tmp/copy/build" --target hx_core >"$tmp/out" 2>&1; }
run_built_check() {
    bash "$check" --only-built "$tmp/copy/src" "$tmp/copy/CMakeLists.txt" "$tmp/copy/build" >"$tmp/out" 2>&1
}
cp "$tmp/copy/src/core/Layouts.h" "$tmp/copy/src/core/Layouts.cpp" "$tmp/"
if ! build_copy; then
    fail "the unchanged copy does not build: $(tail -n 5 "$tmp/out")"
elif ! run_built_check; then
    fail "the check fails the unchanged copy's build: $(cat "$tmp/out")"
fi
# HOW | FILE in core/ | the lines planted at its end | the path the compiler read
compiled_plants=(
    'a path out of its own include directory, in <...>|Layouts.h|#include <../hx_pc/pc/Keys.h>|build/include/hx_pc/pc/Keys.h'
    'a relative path split by a line continuation|Layouts.cpp|#include \\\n"../pc/Keys.h"|src/pc/Keys.h'
)
for plant in "${compiled_plants[@]}"; do
    IFS='|' read -r how file lines path <<<"$plant"
    cp "$tmp/Layouts.h" "$tmp/Layouts.cpp" "$tmp/copy/src/core/"
    printf "$lines\n" >>"$tmp/copy/src/core/$file"
    if ! build_copy; then
        fail "core including pc through $how does not compile, so it shows nothing: $(tail -n 5 "$tmp/out")"
    elif run_built_check; then
        fail "check-layers.sh passes core including pc/Keys.h through $how"
    elif ! grep -qF "core/Layouts.cpp: the compiler read $tmp/copy/$path: hx_core does not declare hx_pc" "$tmp/out"; then
        fail "check-layers.sh on core including pc/Keys.h through $how: $(cat "$tmp/out")"
    fi
done
# A build that has not compiled every source cannot vouch for it.
if bash "$check" "$tmp/copy/src" "$tmp/copy/CMakeLists.txt" "$tmp/copy/build" >"$tmp/out" 2>&1; then
    fail "check-layers.sh passes a build that compiled only hx_core"
elif ! grep -qF "no dependency record" "$tmp/out"; then
    fail "check-layers.sh on a partial build: $(cat "$tmp/out")"
fi

# The compiler: a layer's compile line reaches the headers of the layers it
# declares and no others, with includes of the form "pc/Machine.h".
compile_line() {  # the directory and compile words, one a line, of a source file of layer folder $1
    python3 - "$build/compile_commands.json" "$root/src/$1/" <<'EOF'
import json, shlex, sys
entries, folder = json.load(open(sys.argv[1])), sys.argv[2]
for entry in entries:
    file = entry["file"]
    if file.startswith(folder) and "/" not in file[len(folder):]:
        words = shlex.split(entry["command"]) if "command" in entry else entry["arguments"]
        kept, skip = [], False
        for word in words:
            if skip:
                skip = False
            elif word in ("-o", "-c", "-MT", "-MF", "-MQ"):
                skip = True
            elif word not in ("-MD", "-MMD"):
                kept.append(word)
        print(entry["directory"])
        print("\n".join(kept))
        break
EOF
}
# LAYER FOLDER | INCLUDE | compiles (yes / no)
compiles=(
    'core|core/Layouts.h|yes'
    'core|pc/Machine.h|no'
    'dates|dates/Holidays.h|yes'
    'dates|screen/Screen.h|no'
    'datescreens|screen/Screen.h|yes'
    'datescreens|calibration/Calibrate.h|no'
    'timebase|dates/DateArithmetic.h|yes'
    'timebase|datescreens/DatesScreen.h|no'
    'timers|pc/sim/SimMachine.h|no'
    'pc|pc/Machine.h|yes'
    'pc|pc/linux/LinuxMachine.h|no'
)
for case in "${compiles[@]}"; do
    IFS='|' read -r folder inc expected <<<"$case"
    compile_line "$folder" >"$tmp/line"
    if [ ! -s "$tmp/line" ]; then
        fail "no compile command for a source file of src/$folder in $build/compile_commands.json"
        continue
    fi
    directory="$(head -n 1 "$tmp/line")"
    mapfile -t command < <(tail -n +2 "$tmp/line")
    printf '#include "%s"\n' "$inc" >"$tmp/planted.cpp"
    if (cd "$directory" && "${command[@]}" -fsyntax-only "$tmp/planted.cpp") >"$tmp/out" 2>&1; then
        result=yes
    else
        result=no
    fi
    if [ "$result" != "$expected" ]; then
        fail "src/$folder including $inc: compiles=$result, expected $expected: $(head -n 5 "$tmp/out")"
    fi
done

finish "layers: every planted include is caught"
