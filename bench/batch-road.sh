#!/usr/bin/env bash
# Writes cmake/BatchRoad.ld: the functions of the program and of the platform layer that batch
# burns run, which the link lays side by side at the head of their code (the kernel maps a
# program's code 64 KiB around every page a run touches: spread over the whole text, the few
# functions of a burn kept most of it resident). Run it after changes that move much of the
# batch road, and commit the file it writes; a function the file does not name still runs,
# it only lies elsewhere.
# The runs: a flash + EEPROM burn and a short flash burn through STK500v2, a SerialUPDI burn
# and --version, each under callgrind (Zentrim's own process) on the bench's simulators.
# Needs valgrind (and perf, where it may count page faults); builds Release with the bench
# driver in $BUILD (default build-bench).
set -euo pipefail
export LC_ALL=C
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build-bench}"
command -v valgrind >/dev/null || { echo "batch-road: valgrind is needed" >&2; exit 1; }
command -v avrdude >/dev/null || { echo "batch-road: avrdude is needed" >&2; exit 1; }
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTRIM_TESTS=ON -DZENTRIM_BENCH=ON >/dev/null
cmake --build "$build" -j"${JOBS:-3}" --target zentrim zentrim_bench zentrim_test_resources >/dev/null
bench="$build/bench/zentrim_bench"
zentrim="$build/src/app/zentrim"
platform="$(dirname "$(readlink -f "$zentrim")")/$(readelf -d "$zentrim" | sed -n 's/.*RUNPATH.*\$ORIGIN\/\([^]:]*\).*/\1/p')/libzentrim_platform.so"
[ -f "$platform" ] || { echo "batch-road: $platform is not there" >&2; exit 1; }

work="$(mktemp -d)"
sim=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/tmp"
export HOME="$work/home" TMPDIR="$work/tmp"
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_CACHE_HOME
"$bench" hexfile "$work/flash.hex" 32768
"$bench" hexfile "$work/eeprom.hex" 1024
"$bench" hexfile "$work/small.hex" 7500
"$bench" hexfile "$work/updi.hex" 16384

runs=0
perf=""
perf record -q -e minor-faults -c 1 -o "$work/faults.test" true >/dev/null 2>&1 && perf=perf
rm -f "$work/faults.test"
# kind name args...: one run on a fresh unpaced simulator of the kind, its port given with -c.
traced() {
    local kind="$1" name="$2"
    shift 2
    rm -f "$work/control" "$work/sim.out"
    mkfifo "$work/control"
    "$bench" sim "$kind" unpaced <"$work/control" >"$work/sim.out" &
    sim=$!
    exec 3>"$work/control"
    for _ in $(seq 500); do [ -s "$work/sim.out" ] && break; sleep 0.02; done
    local port
    port=$(head -n1 "$work/sim.out")
    "$zentrim" "$@" -c="$port" >/dev/null 2>&1 || true # once untraced: avrdude's version cache
    valgrind --tool=callgrind --trace-children=no --demangle=no --callgrind-out-file="$work/cg.$name.%p" \
        "$zentrim" "$@" -c="$port" >"$work/out.$name" 2>&1 ||
        { echo "batch-road: the run $name failed:" >&2; cat "$work/out.$name" >&2; exit 1; }
    # A callback that the slower traced run does not reach the same way (a pipe's end and the
    # child's end in one wake-up) still faults its page in a run at full speed: perf names the
    # function of each page fault.
    if [ -n "$perf" ]; then
        perf record -q -e minor-faults -c 1 -o "$work/faults.$name" "$zentrim" "$@" -c="$port" >/dev/null 2>&1 || true
    fi
    exec 3>&-
    wait "$sim" || true
    sim=""
    runs=$((runs + 1))
}
traced stk500v2 both -b -burn -k -p=stk500v2 -m=atmega328p -f="$work/flash.hex" -e="$work/eeprom.hex"
traced stk500v2 small -burn -b -k -p=stk500v2 -m=atmega328p -f="$work/small.hex"
traced serialupdi updi -burn -b -k -p=serialupdi -m=ATtiny1614 -f="$work/updi.hex"
valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/cg.version.%p" "$zentrim" --version >/dev/null 2>&1

# The functions that ran, per object: "object<TAB>symbol" (callgrind names its files and
# functions once, then by number).
awk '
function named(s, table,   id) {
    if (match(s, /^\([0-9]+\) /)) { id = substr(s, 1, RLENGTH - 1); table[id] = substr(s, RLENGTH + 1); return table[id] }
    if (s ~ /^\([0-9]+\)$/) return table[s]
    return s
}
FNR == 1 { delete ob; delete fn }
/^ob=/ { object = named(substr($0, 4), ob); next }
/^cob=/ { named(substr($0, 5), ob); next }
/^cfn=/ { named(substr($0, 5), fn); next }
/^fn=/ { print object "\t" named(substr($0, 4), fn) }
' "$work"/cg.* >"$work/ran"
for faults in "$work"/faults.*; do
    [ -f "$faults" ] || continue
    perf script -i "$faults" -F comm,ip,sym,dso --no-demangle 2>/dev/null |
        awk '$1 == "zentrim" && $4 ~ /^\(/ { dso = $4; gsub(/[()]/, "", dso); print dso "\t" $3 }' >>"$work/ran"
done
# The list so far stays, where its functions are still there: perf sees only the functions
# whose page was not yet resident, which the list itself changes. FRESH=1 starts anew.
out="$here/cmake/BatchRoad.ld"
if [ "${FRESH:-0}" != 1 ] && [ -f "$out" ]; then
    sed -n 's/^    \*(\.text\.\([^ )]*\))$/\1/p' "$out" | while read -r name; do
        printf '%s\t%s\n%s\t%s\n' "$(readlink -f "$zentrim")" "$name" "$(readlink -f "$platform")" "$name"
    done >>"$work/ran"
fi
sort -u -o "$work/ran" "$work/ran"

# Every function's own section (-ffunction-sections) is .text.<its symbol>; a function known by
# several names (a constructor's two) is written under each, since its section bears one.
sections() { # file -> ".text.<name>" of each function that ran in it, in the order of its addresses
    local file="$1"
    grep -F "$(readlink -f "$file")"$'\t' "$work/ran" | cut -f2 | sort -u >"$work/names"
    nm --defined-only "$file" | awk '$2 ~ /^[TtWw]$/ { print $1 "\t" $3 }' | sort >"$work/symbols"
    awk -F'\t' 'NR == FNR { ran[$1] = 1; next } ($2 in ran) { print $1 }' "$work/names" "$work/symbols" | sort -u >"$work/addresses"
    awk -F'\t' 'NR == FNR { at[$1] = 1; next } ($1 in at) { print $1 "\t" $2 }' "$work/addresses" "$work/symbols" |
        sort -s -k1,1 | cut -f2 | grep -v '\.cold$' | awk '!seen[$0]++ { print "    *(.text." $0 ")" }'
}
{
    echo "/* The functions a batch burn runs (made by bench/batch-road.sh from $runs burns and --version),"
    echo "   laid side by side ahead of the rest of the code of the program and of the platform layer."
    echo "   INSERT keeps the linker's own script for everything else. */"
    echo "SECTIONS"
    echo "{"
    echo "  .text.batch :"
    echo "  {"
    { sections "$zentrim"; sections "$platform"; } | awk '!seen[$0]++'
    # Every run starts with the static constructors of all files and the C runtime's start: beside
    # the rest.
    echo "    *(.text.startup .text.startup.*)"
    echo "    *crt1.o(.text .text.*) *crti.o(.text .text.*) *crtbegin*.o(.text .text.*) *crtend*.o(.text .text.*)"
    echo "  }"
    echo "}"
    echo "INSERT BEFORE .text;"
} >"$out.new"
mv "$out.new" "$out"
echo "batch-road: $(grep -c '^    \*' "$out") functions in $out"
