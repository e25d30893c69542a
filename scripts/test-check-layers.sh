#!/usr/bin/env bash
# Plants includes that break the layers and expects both guards to catch
# them: scripts/check-layers.sh, run on a temporary copy of the sources with
# the include added, and the compiler, given a layer's own compile line
# (from BUILD_DIR/compile_commands.json) on a file with that include.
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
run_check() { bash "$check" "$tmp/copy/src" "$tmp/copy/CMakeLists.txt" >"$tmp/out" 2>&1; }

fresh
run_check || fail "the unchanged sources fail the check: $(cat "$tmp/out")"

# FILE below src/ | the include planted in it | what the check must say
plants=(
    'core/Layouts.h|pc/Machine.h|core/Layouts.h: includes pc/Machine.h: hx_core does not declare hx_pc'
    'datescreens/Life.h|print/Printer.h|hx_datescreens does not declare hx_print'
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
    'datescreens|print/Printer.h|no'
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
