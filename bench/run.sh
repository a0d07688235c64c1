#!/usr/bin/env bash
# Builds Zentrim (Release) with its benchmark driver and prints how long it takes to burn
# and to read files, next to avrdude alone on the same paced simulator and the same files;
# then the fixed costs of a run (a short unpaced burn, a run that fails at its port) and
# the peak memory, and last the goals with what was measured.
# Each figure is the median of RUNS runs (default 5) with the minimum and maximum; every
# command runs once before its runs are counted. Counts that do not depend on the machine's
# load stand beside the times: Zentrim's own instructions (callgrind), its processor time at
# rest, its peak memory. A row whose command fails says "failed", and the bench goes on.
# OLD=<another zentrim program> (an older build) adds its rows of the fixed costs beside
# today's, measured run by run in turn with them, and its peak memory.
# Needs avrdude and cmake; strace for the row of poll calls, valgrind for the
# instruction counts, Xvfb (and openbox, when there) for the window rows (each left out when
# missing).
set -euo pipefail
# Numbers with a point, whatever the caller's locale (the clock, sort and awk read them).
export LC_ALL=C
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build-bench}"
runs="${RUNS:-5}"
baud=115200

for tool in avrdude cmake; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTRIM_TESTS=ON -DZENTRIM_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" \
    --target zentrim zentrim_bench zentrim_bench_gtk_bare zentrim_bench_first_paint zentrim_bench_webkit_bare \
             zentrim_test_resources >/dev/null
bench="$build/bench/zentrim_bench"
bare="$build/bench/zentrim_bench_gtk_bare"
zentrim="$build/src/app/zentrim"
old="${OLD:-}"
[ -z "$old" ] || [ -x "$old" ] || { echo "bench: OLD=$old is no program" >&2; exit 1; }
dude="$(command -v avrdude)"

work="$(mktemp -d)"
sim=""
xvfb=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -n "$sim" ] && kill "$sim" 2>/dev/null || true
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Every program runs without a display (the window rows give theirs), with a home and a
# temporary folder of the bench's own: settings, avrdude's version cache and temporary
# files stay in there, and the real ones are neither read nor touched.
mkdir -p "$work/home" "$work/tmp"
export HOME="$work/home" TMPDIR="$work/tmp"
unset DISPLAY WAYLAND_DISPLAY XDG_CONFIG_HOME XDG_CACHE_HOME

"$bench" hexfile "$work/flash.hex" 32768
"$bench" hexfile "$work/eeprom.hex" 1024
"$bench" hexfile "$work/small.hex" 7500
"$bench" hexfile "$work/updi.hex" 16384
"$bench" hexfile "$work/big.hex" $((16 * 1024 * 1024))
# An AVR ELF places flash below 8 MiB (data memory begins there): 4 MiB of .text.
"$bench" elffile "$work/big.elf" $((4 * 1024 * 1024))

now() { echo "$EPOCHREALTIME"; }
# "median min max" of the numbers on stdin
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'; }
median() { stats | cut -d' ' -f1; }

# One burn on a fresh simulator of the kind (a kind ending in "-unpaced": bytes and pages
# at once): prints "seconds wire-plus-write-seconds seconds-to-the-first-byte
# host-turnaround-seconds exchanges seconds-after-the-last-byte". The command finds the port
# in $port. The simulator runs until its stdin closes.
burn_once() {
    local kind="$1" pacing="" t0 t1 floor first
    shift
    case "$kind" in *-unpaced) kind="${kind%-unpaced}"; pacing=unpaced ;; esac
    rm -f "$work/control" "$work/sim.out"
    mkfifo "$work/control"
    "$bench" sim "$kind" $pacing <"$work/control" >"$work/sim.out" &
    sim=$!
    exec 3>"$work/control"
    for _ in $(seq 200); do [ -s "$work/sim.out" ] && break; sleep 0.02; done
    port="$(head -n1 "$work/sim.out")"
    t0=$(now)
    if ! "$@" >"$work/last.log" 2>&1; then
        exec 3>&-
        wait "$sim" || true
        sim=""
        echo "failed: $*" >&2
        tail -n 20 "$work/last.log" >&2
        return 1
    fi
    t1=$(now)
    exec 3>&-
    wait "$sim"
    sim=""
    floor="$(sed -n 2p "$work/sim.out")"
    first="$(sed -n 3p "$work/sim.out")"
    sed -n 4p "$work/sim.out" | awk -v t0="$t0" -v t1="$t1" -v fl="$floor" -v first="$first" '
        { printf "%.6f %s %.6f %.6f %d %.6f\n", t1 - t0, fl, first - t0, $4, $5, t1 - $6 }'
}
# Burns once unmeasured, then runs times: prints "median min max floor-median"; the times to
# the first byte are left in $work/first, the medians of where the time went in $work/parts
# ("start-up host exchanges after-the-last-byte").
timeit() {
    local i
    burn_once "$@" >/dev/null || return 1
    for i in $(seq "$runs"); do burn_once "$@" || return 1; done >"$work/times"
    cut -d' ' -f3 "$work/times" >"$work/first"
    echo "$(cut -d' ' -f3 "$work/times" | median) $(cut -d' ' -f4 "$work/times" | median)" \
         "$(cut -d' ' -f5 "$work/times" | median) $(cut -d' ' -f6 "$work/times" | median)" >"$work/parts"
    echo "$(cut -d' ' -f1 "$work/times" | stats) $(cut -d' ' -f2 "$work/times" | median)"
}
# timeit's figures into m lo hi fl; false, with m empty, when the command failed (its lines
# then stand in $work/errors).
measure() {
    local out
    m=""
    out="$(timeit "$@" 2>>"$work/errors")" || return 1
    read -r m lo hi fl <<<"$out"
}
# Seconds of one run of the command, whatever its exit code.
seconds_of() {
    local t0 t1
    t0=$(now)
    "$@" >/dev/null 2>&1 </dev/null || true
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

dude_flash() { "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "flash:w:$work/flash.hex:i"; }
dude_burn() { "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "flash:w:$work/flash.hex:i" -U "eeprom:w:$work/eeprom.hex:i"; }
# The same two memories the way Zentrim's avrdude road burns them: one avrdude run per memory.
dude_burn_two() { dude_flash "$@" && "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "eeprom:w:$work/eeprom.hex:i"; }
dude_small() { "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "flash:w:$work/small.hex:i"; }
zen_flash() { "$zentrim" -b -burn -k -p "${board:-stk500v2}" -c "$port" -m atmega328p -f "$work/flash.hex"; }
zen_burn() { "$zentrim" -b -burn -k -p "${board:-stk500v2}" -c "$port" -m atmega328p -f "$work/flash.hex" -e "$work/eeprom.hex"; }
zen_small() { "$zentrim" -burn -b -k -p=stk500v2 -c="$port" -m=atmega328p -f="$work/small.hex"; }
dude_updi() { "$dude" -c serialupdi -P "$port" -p t1614 -U "flash:w:$work/updi.hex:i"; }
zen_updi() { "$zentrim" -burn -b -k -p=serialupdi -c="$port" -m=ATtiny1614 -f="$work/updi.hex"; }

# Four programmers at once: four fresh simulators, their ports in $ports; prints the seconds the
# command took. The simulators run until their stdin closes.
gang_once() {
    local i t0 t1 sims=()
    ports=()
    for i in 1 2 3 4; do
        rm -f "$work/control$i" "$work/sim$i.out"
        mkfifo "$work/control$i"
        "$bench" sim stk500v2 <"$work/control$i" >"$work/sim$i.out" &
        sims+=($!)
        eval "exec $((i + 3))>\"\$work/control\$i\""
    done
    for i in 1 2 3 4; do
        for _ in $(seq 200); do [ -s "$work/sim$i.out" ] && break; sleep 0.02; done
        ports+=("$(head -n1 "$work/sim$i.out")")
    done
    t0=$(now)
    "$@" >"$work/last.log" 2>&1 || { echo "failed: $*" >&2; tail -n 20 "$work/last.log" >&2; }
    t1=$(now)
    for i in 1 2 3 4; do eval "exec $((i + 3))>&-"; done
    wait "${sims[@]}" 2>/dev/null || true
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}
# "median min max" of RUNS gang burns after one that is not counted.
gang_times() {
    local i
    gang_once "$@" >/dev/null
    for i in $(seq "$runs"); do gang_once "$@"; done | stats
}
# Four avrdude processes started side by side by hand, one per port, and Zentrim with -c four times.
dude_four() {
    local p pids=() failed=0
    for p in "${ports[@]}"; do
        "$dude" -c stk500v2 -P "$p" -b "$baud" -p m328p -U "flash:w:$work/flash.hex:i" -q -q &
        pids+=($!)
    done
    for p in "${pids[@]}"; do wait "$p" || failed=1; done
    return $failed
}
zen_four() {
    "$zentrim" -b -burn -k -p stk500v2 -m atmega328p -f "$work/flash.hex" \
        -c "${ports[0]}" -c "${ports[1]}" -c "${ports[2]}" -c "${ports[3]}"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
header() { printf "| %-46s | %7s | %7s | %7s | %7s | %7s | %7s |\n" "$1" median min max wire "x wire" "x avrdude"
           echo "|------------------------------------------------|---------|---------|---------|---------|---------|-----------|"; }
row() { # name median min max floor [avrdude-median]
    local vs="-"
    [ -n "${6:-}" ] && vs=$(ratio "$2" "$6")
    printf "| %-46s | %7s | %7s | %7s | %7.3f | %7s | %9s |\n" "$1" "$2" "$3" "$4" "$5" "$(ratio "$2" "$5")" "$vs"
}
failed_row() { printf "| %-46s | %7s | %7s | %7s | %7s | %7s | %9s |\n" "$1" failed - - - - -; }
simple_header() { printf "| %-46s | %7s | %7s | %7s |\n" "$1" median min max
                  echo "|------------------------------------------------|---------|---------|---------|"; }
simple_row() { printf "| %-46s | %7s | %7s | %7s |\n" "$@"; }
: >"$work/goals"
# name measured goal-text met(1/0); a figure that could not be measured is said so.
goal() {
    if [ -z "$2" ]; then
        printf "| %-52s | %8s | %9s | %-4s |\n" "$1" failed "$3" NO >>"$work/goals"
        return
    fi
    printf "| %-52s | %8s | %9s | %-4s |\n" "$1" "$2" "$3" "$([ "$4" = 1 ] && echo yes || echo NO)" >>"$work/goals"
}
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }
# a / b, or nothing when either is missing
ratio_of() { [ -n "$1" ] && [ -n "$2" ] && ratio "$1" "$2" || true; }
# A row of timeit's figures (name kind command [avrdude-median]); m holds the median after it.
timed_row() {
    local name="$1" vs="${4:-}"
    if measure "$2" "$3"; then
        row "$name" "$m" "$lo" "$hi" "$fl" $vs
    else
        failed_row "$name"
    fi
}

echo "Runs per figure: $runs. Simulators paced at the client's baud rate (10 bit times a byte both ways),"
echo "4.5 ms per flash page (128 bytes) and EEPROM page (4 bytes), unless unpaced; $("$dude" -? 2>&1 | grep -o 'avrdude version [0-9.]*'); ATmega328P."
echo
header "Burn through avrdude, STK500v2 at $baud (s)"
timed_row "avrdude alone: 32 KB flash write + verify" stk500v2 dude_flash; dude_flash_m=$m
timed_row "Zentrim -b: 32 KB flash write + verify" stk500v2 zen_flash "$dude_flash_m"; zen_flash_m=$m
cp "$work/first" "$work/first.headless" 2>/dev/null || : >"$work/first.headless"
timed_row "avrdude alone: flash + 1 KB EEPROM" stk500v2 dude_burn; dude_burn_m=$m
timed_row "avrdude alone: the same, one run per memory" stk500v2 dude_burn_two "$dude_burn_m"
timed_row "Zentrim -b: flash + 1 KB EEPROM" stk500v2 zen_burn "$dude_burn_m"; zen_burn_m=$m
r=$(ratio_of "$zen_flash_m" "$dude_flash_m")
goal "Full burn through avrdude, 32 KB flash: x avrdude" "$r" "<= 1.03" "$(at_most "${r:-9}" 1.03)"
r=$(ratio_of "$zen_burn_m" "$dude_burn_m")
goal "Full burn through avrdude, flash + EEPROM: x avrdude" "$r" "<= 1.03" "$(at_most "${r:-9}" 1.03)"
echo

header "Burn through avrdude, SerialUPDI at 115200, ATtiny1614 (s)"
timed_row "avrdude alone: 16 KB flash write + verify" serialupdi dude_updi; dude_updi_m=$m
timed_row "Zentrim -b: 16 KB flash write + verify" serialupdi zen_updi "$dude_updi_m"; zen_updi_m=$m
r=$(ratio_of "$zen_updi_m" "$dude_updi_m")
goal "SerialUPDI burn, 16 KB flash: x avrdude" "$r" "<= 1.03" "$(at_most "${r:-9}" 1.03)"
echo

simple_header "Four programmers at once: 32 KB flash on each of 4 (s)"
read -r m lo hi < <(gang_times dude_four); dude_four_m=$m
simple_row "avrdude alone, four started by hand" "$m" "$lo" "$hi"
read -r m lo hi < <(gang_times zen_four); zen_four_m=$m
simple_row "Zentrim -b, -c four times" "$m" "$lo" "$hi"
r=$(ratio_of "$zen_four_m" "$dude_four_m")
goal "Four ports at once: x four avrdude by hand" "$r" "<= 1.05" "$(at_most "${r:-9}" 1.05)"
echo

# The fixed cost of a run: a short burn on an unpaced simulator, where the line and the chip
# take no time, so what is left is the programs' own time; and a run that ends at once
# because its port is not there, against an empty program that loads GTK.
simple_header "Fixed costs (s)"
if measure stk500v2-unpaced dude_small; then simple_row "avrdude alone: 7,500 bytes, unpaced" "$m" "$lo" "$hi"
else simple_row "avrdude alone: 7,500 bytes, unpaced" failed - -; fi; dude_small_m=$m
if measure stk500v2-unpaced zen_small; then simple_row "Zentrim -burn -b -k: 7,500 bytes, unpaced" "$m" "$lo" "$hi"
else simple_row "Zentrim -burn -b -k: 7,500 bytes, unpaced" failed - -; fi; zen_small_m=$m; zen_small_lo=$lo; zen_small_hi=$hi
# The difference itself pair by pair, avrdude alone and Zentrim in turn: a load that comes and
# goes falls on both of a pair, where it would fall on one of two series run one after the other.
pairs=$((runs * 4 < 21 ? 21 : runs * 4))
: >"$work/pairs"
for i in $(seq "$pairs"); do
    a=$(burn_once stk500v2-unpaced dude_small 2>>"$work/errors") || continue
    b=$(burn_once stk500v2-unpaced zen_small 2>>"$work/errors") || continue
    awk -v a="${a%% *}" -v b="${b%% *}" 'BEGIN { printf "%.6f\n", b - a }' >>"$work/pairs"
done
d=""
if [ -s "$work/pairs" ]; then
    read -r d lo hi < <(stats <"$work/pairs")
    simple_row "Zentrim - avrdude alone, $pairs pairs in turn" "$d" "$lo" "$hi"
fi
goal "Short unpaced burn: Zentrim - avrdude alone (s)" "$d" "<= 0.010" "$(at_most "${d:-9}" 0.010)"
if [ -n "$old" ]; then
    old_small() { "$old" -burn -b -k -p=stk500v2 -c="$port" -m=atmega328p -f="$work/small.hex"; }
    if measure stk500v2-unpaced old_small; then simple_row "OLD: 7,500 bytes, unpaced" "$m" "$lo" "$hi"
    else simple_row "OLD: 7,500 bytes, unpaced" failed - -; fi
fi
# The shortest run of each: Zentrim's version against avrdude's usage text, in turn pair by
# pair, so that a load that comes and goes falls on both.
seconds_of "$dude" -? >/dev/null
seconds_of "$zentrim" --version >/dev/null
: >"$work/version"
for i in $(seq "$pairs"); do
    a=$(seconds_of "$dude" -?)
    b=$(seconds_of "$zentrim" --version)
    echo "$a $b" >>"$work/version"
done
read -r m lo hi < <(cut -d' ' -f1 "$work/version" | stats)
simple_row "avrdude -?" "$m" "$lo" "$hi"
read -r m lo hi < <(cut -d' ' -f2 "$work/version" | stats)
simple_row "zentrim --version" "$m" "$lo" "$hi"
read -r d lo hi < <(awk '{ printf "%.6f\n", $2 - $1 }' "$work/version" | stats)
simple_row "zentrim --version - avrdude -?, $pairs pairs" "$d" "$lo" "$hi"
goal "zentrim --version - avrdude -? (s)" "$d" "<= 0.000" "$(at_most "$d" 0)"
zen_no_port() { "$zentrim" -burn -b -k -p=stk500v2 -c=/dev/zentrim-bench-no-port -m=atmega328p -f="$work/small.hex"; }
seconds_of "$bare" >/dev/null
seconds_of zen_no_port >/dev/null
for i in $(seq "$runs"); do
    seconds_of "$bare" >>"$work/bare"
    seconds_of zen_no_port >>"$work/noport"
done
read -r m lo hi < <(stats <"$work/bare"); bare_m=$m
simple_row "Empty program linked against GTK 3" "$m" "$lo" "$hi"
read -r m lo hi < <(stats <"$work/noport"); noport_m=$m
simple_row "Zentrim -burn -b -k, its port not there" "$m" "$lo" "$hi"
d=$(awk -v a="$noport_m" -v b="$bare_m" 'BEGIN { printf "%.3f", a - b }')
goal "Run failing at its port: Zentrim - GTK program (s)" "$d" "<= 0.000" "$(at_most "$d" 0)"
if [ -n "$old" ]; then
    old_no_port() { "$old" -burn -b -k -p=stk500v2 -c=/dev/zentrim-bench-no-port -m=atmega328p -f="$work/small.hex"; }
    seconds_of old_no_port >/dev/null
    for i in $(seq "$runs"); do seconds_of old_no_port; done | stats >"$work/oldnoport"
    read -r m lo hi <"$work/oldnoport"
    simple_row "OLD: its port not there" "$m" "$lo" "$hi"
fi
echo

# Zentrim's own instructions, counted by callgrind (its own process only: the avrdude it
# starts runs untraced), beside avrdude's own: counts that every machine shares, whatever its
# load. Once each: the same program, input and simulator give the same count.
if command -v valgrind >/dev/null; then
    simple_header "Instructions of a batch burn (millions)"
    instructions() { # callgrind output file -> millions
        awk '/^summary:/ { printf "%.2f\n", $2 / 1e6 }' "$1"
    }
    # Each under callgrind on a fresh simulator, its port in $port at the time it runs.
    cg() { valgrind --tool=callgrind --trace-children=no --callgrind-out-file="$work/cg.$1" "${@:2}"; }
    cg_zen_small() { cg small "$zentrim" -burn -b -k -p=stk500v2 -c="$port" -m=atmega328p -f="$work/small.hex"; }
    cg_zen_updi() { cg updi "$zentrim" -burn -b -k -p=serialupdi -c="$port" -m=ATtiny1614 -f="$work/updi.hex"; }
    cg_dude_updi() { cg dude "$dude" -c serialupdi -P "$port" -p t1614 -U "flash:w:$work/updi.hex:i"; }
    counted() { # kind function name -> millions
        burn_once "$1" "$2" >/dev/null 2>>"$work/errors" && instructions "$work/cg.$3"
    }
    zen_small_i=$(counted stk500v2-unpaced cg_zen_small small || true)
    simple_row "Zentrim -burn -b -k: 7,500 bytes, STK500v2" "${zen_small_i:-failed}" - -
    goal "Zentrim's instructions, short STK500v2 burn (M)" "$zen_small_i" "<= 5" "$(at_most "${zen_small_i:-99}" 5)"
    # The shortest runs, side by side: what starting the program costs.
    cg "version" "$zentrim" --version >/dev/null 2>&1 || true
    cg "usage" "$dude" -? >/dev/null 2>&1 || true
    zen_version_i=$(instructions "$work/cg.version" 2>/dev/null || true)
    dude_usage_i=$(instructions "$work/cg.usage" 2>/dev/null || true)
    simple_row "zentrim --version" "${zen_version_i:-failed}" - -
    simple_row "avrdude -?" "${dude_usage_i:-failed}" - -
    zen_updi_i=$(counted serialupdi cg_zen_updi updi || true)
    dude_updi_i=$(counted serialupdi cg_dude_updi dude || true)
    simple_row "Zentrim -b: 16 KB SerialUPDI burn" "${zen_updi_i:-failed}" - -
    simple_row "avrdude alone: the same burn" "${dude_updi_i:-failed}" - -
    r=$(ratio_of "$zen_updi_i" "$dude_updi_i")
    goal "SerialUPDI burn: Zentrim's / avrdude's instructions" "$r" "<= 0.25" "$(at_most "${r:-9}" 0.25)"
    echo
fi

# Zentrim's own waits during a burn of some seconds (the paced simulator, 7,500 bytes): its
# poll/select calls (strace -f, the calls of Zentrim's own process and threads only, not
# avrdude's), against avrdude's writes to its output, the most reads Zentrim can need. Counts,
# not times: they do not depend on the machine's load.
if command -v strace >/dev/null; then
    simple_header "System calls during a paced burn (count)"
    traced() { strace -f -qq -o "$work/strace" -e trace=execve,poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,write \
                   "$zentrim" -burn -b -k -p=stk500v2 -c="$port" -m=atmega328p -f="$work/small.hex"; }
    polls() { # strace file -> "polls writes seconds" (seconds: from the program's start to its end)
        awk -v self="$zentrim" '
            $2 ~ /^execve\(/ && index($2, "\"" self "\"") == 0 { foreign[$1] = 1 }
            $2 ~ /^(poll|ppoll|select|pselect6|epoll_wait|epoll_pwait)\(/ && !foreign[$1] { polls++ }
            $2 ~ /^write\([12],/ && foreign[$1] { writes++ }
            END { printf "%d %d\n", polls, writes }' "$1"
    }
    : >"$work/polls"
    for i in $(seq "$runs"); do
        if read -r t _ < <(burn_once stk500v2 traced 2>>"$work/errors"); then
            echo "$(polls "$work/strace") $t" >>"$work/polls"
        fi
    done
    if [ -s "$work/polls" ]; then
        read -r m lo hi < <(cut -d' ' -f1 "$work/polls" | stats)
        simple_row "Zentrim's poll/select calls" "${m%.*}" "${lo%.*}" "${hi%.*}"
        read -r wm wlo whi < <(cut -d' ' -f2 "$work/polls" | stats)
        simple_row "avrdude's writes to its output" "${wm%.*}" "${wlo%.*}" "${whi%.*}"
        read -r sm slo shi < <(cut -d' ' -f3 "$work/polls" | stats)
        simple_row "Seconds of the burn (under strace)" "$sm" "$slo" "$shi"
        goal "Poll calls during a ${sm%.*} s burn: at most writes + 20" "${m%.*}" "<= $(( ${wm%.*} + 20 ))" \
             "$(at_most "$m" "$(( ${wm%.*} + 20 ))")"
    else
        simple_row "Zentrim's poll/select calls" failed - -
    fi
fi
echo

header "Our own drivers: flash + 1 KB EEPROM (s)"
: >"$work/where"
own() { # title kind board [avrdude-median]
    local m lo hi fl
    if read -r m lo hi fl < <(board="$3" timeit "$2" zen_burn 2>/dev/null); then
        row "$1" "$m" "$lo" "$hi" "$fl" "${4:-}"
        read -r su host ex after <"$work/parts"
        printf "| %-46s | %7.3f | %7.3f | %7.3f | %7.0f | %7.3f | %7.3f |\n" "$1" "$m" "$su" "$fl" "$ex" "$host" \
            "$after" >>"$work/where"
    else
        failed_row "$1"
    fi
}
# The light programmer's STK500v2 burn against avrdude's flash + EEPROM burn on the same
# simulator.
own "Light programmer, STK500v2 at 115200" stk500v2 TobrixLight "$dude_burn_m"
own "Command mode, MK3 at 500000" mk3 TobrixMk3
own "Light programmer, AVR911 at 115200" avr910 TobrixLight
own "Bootloader board (Wendak) at 19200" wendak Wendak
echo
# Where each own way's time went (medians): from the start to the first byte, the line's
# own time, the host's turnarounds between an answer and its next bytes, and what follows
# the last answer (closing the port and ending the program).
printf "| %-46s | %7s | %7s | %7s | %7s | %7s | %7s |\n" "Where the time goes (s)" total start-up wire exchgs turnrnd "after"
echo "|------------------------------------------------|---------|---------|---------|---------|---------|---------|"
cat "$work/where"
echo
load_rate() { # file -> MB/s figures
    local i
    for i in $(seq "$runs"); do
        "$bench" load "$1" | awk '{ printf "%.1f\n", $2 / $1 / 1e6 }'
    done | stats
}
simple_header "Reading an image: HEX 16 MB, ELF 4 MB (MB/s)"
read -r m lo hi < <(load_rate "$work/big.hex")
simple_row "Intel HEX" "$m" "$lo" "$hi"
read -r m lo hi < <(load_rate "$work/big.elf")
simple_row "ELF" "$m" "$lo" "$hi"
echo

# Hostile but possible output of avrdude, read as a burn reads it (line by line): 200,000
# short lines, and 1 MB of carriage returns without a line end (a progress bar gone wild).
# The reader's processor time, not the writer's.
simple_header "Reading a program's output (processor s)"
awk 'BEGIN { for (i = 0; i < 200000; i++) print "avrdude: x" }' >"$work/lines.txt"
head -c 1048576 /dev/zero | tr '\0' '\r' >"$work/returns.txt"
for f in lines returns; do
    for i in $(seq "$runs"); do "$bench" output "$work/$f.txt" | cut -d' ' -f1; done | stats >"$work/$f.cpu"
done
read -r m lo hi <"$work/lines.cpu"; lines_m=$m
simple_row "200,000 short lines" "$m" "$lo" "$hi"
read -r m lo hi <"$work/returns.cpu"; returns_m=$m
simple_row "1 MB of carriage returns" "$m" "$lo" "$hi"
goal "200,000 avrdude lines: processor time (s)" "$lines_m" "<= 0.5" "$(at_most "$lines_m" 0.5)"
goal "1 MB of carriage returns: processor time (s)" "$returns_m" "<= 0.5" "$(at_most "$returns_m" 0.5)"
echo

# Start-up: from the start of the program to the first byte on the line, which a batch run
# sends as soon as it is ready; headless and, when Xvfb is there, with a display. The window
# rows run on an X server of the bench's own, with openbox when it is installed.
simple_header "Start-up (s)"
if [ -s "$work/first.headless" ]; then
    read -r m lo hi < <(stats <"$work/first.headless")
    simple_row "Headless to the first byte (zentrim -b)" "$m" "$lo" "$hi"
else
    simple_row "Headless to the first byte (zentrim -b)" failed - -
fi
screen=""
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    [ -s "$work/display" ] && screen=":$(cat "$work/display")"
fi
if [ -n "$screen" ]; then
    shown() {
        "$bench" peak "$work/rss.one" env DISPLAY="$screen" "$zentrim" -b -burn -k -p stk500v2 -c "$port" -m atmega328p -f "$work/flash.hex" &&
            cat "$work/rss.one" >>"$work/rss.gui"
    }
    if timeit stk500v2 shown >/dev/null 2>>"$work/errors"; then
        read -r m lo hi < <(stats <"$work/first")
        simple_row "Under Xvfb to the first byte (zentrim -b -k)" "$m" "$lo" "$hi"
    else
        simple_row "Under Xvfb to the first byte (zentrim -b -k)" failed - -
    fi
    # The window's start: from the start of zentrim to its first painted page.
    painted() { DISPLAY="$screen" "$build/bench/zentrim_bench_first_paint" "$zentrim"; }
    painted >/dev/null 2>&1 || true
    if for _ in $(seq "$runs"); do painted 2>>"$work/errors" || exit 1; done >"$work/paint"; then
        read -r m lo hi < <(stats <"$work/paint")
        simple_row "Under Xvfb to the first painted page (zentrim)" "$m" "$lo" "$hi"
    else
        simple_row "Under Xvfb to the first painted page (zentrim)" failed - -
    fi
else
    simple_row "Under Xvfb (no X server could be started)" failed - -
fi
gui_rss="$(awk '{ printf "%.1f\n", $1 / 1024 }' "$work/rss.gui" 2>/dev/null | stats || true)"
echo

# A window left alone: the processor time Zentrim and every process it started (WebKit's
# web and network processes) take in 20 s, after 8 s to settle, with a fresh home; beside a
# bare WebKitGTK window showing the same start page.
tree_ticks() { # pid -> clock ticks of it and its descendants
    local p t=0 queue=("$1")
    while [ ${#queue[@]} -gt 0 ]; do
        p=${queue[0]}
        queue=("${queue[@]:1}")
        [ -r "/proc/$p/stat" ] && t=$((t + $(awk '{ print $14 + $15 }' "/proc/$p/stat" 2>/dev/null || echo 0)))
        queue+=($(ps -o pid= --ppid "$p" 2>/dev/null || true))
    done
    echo "$t"
}
at_rest() { # command... -> seconds of processor time in 20 s
    local pid a b
    "$@" >/dev/null 2>&1 &
    pid=$!
    sleep 8
    a=$(tree_ticks "$pid")
    sleep 20
    b=$(tree_ticks "$pid")
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    kill -0 "$pid" 2>/dev/null && return 1
    awk -v a="$a" -v b="$b" -v hz="$(getconf CLK_TCK)" 'BEGIN { printf "%.2f\n", (b - a) / hz }'
}
if [ -n "$screen" ]; then
    wm=""
    if command -v openbox >/dev/null; then
        DISPLAY="$screen" openbox >/dev/null 2>&1 &
        wm=$!
        sleep 1
    fi
    simple_header "A window at rest: processor time in 20 s (s)"
    rest_home="$work/resthome"
    : >"$work/rest.zen"
    : >"$work/rest.bare"
    for i in $(seq "$runs"); do
        rm -rf "$rest_home"
        mkdir -p "$rest_home"
        HOME="$rest_home" DISPLAY="$screen" at_rest "$zentrim" >>"$work/rest.zen" 2>>"$work/errors" || true
        DISPLAY="$screen" at_rest "$build/bench/zentrim_bench_webkit_bare" "$build/test-resources/page_en.htm" \
            >>"$work/rest.bare" 2>>"$work/errors" || true
    done
    rest_m=""
    if [ -s "$work/rest.zen" ]; then
        read -r rest_m lo hi < <(stats <"$work/rest.zen")
        simple_row "Zentrim and its processes, left alone" "$rest_m" "$lo" "$hi"
    else
        simple_row "Zentrim and its processes, left alone" failed - -
    fi
    if [ -s "$work/rest.bare" ]; then
        read -r m lo hi < <(stats <"$work/rest.bare")
        simple_row "A bare WebKitGTK window, the same page" "$m" "$lo" "$hi"
    else
        simple_row "A bare WebKitGTK window, the same page" failed - -
    fi
    goal "A window at rest: processor time in 20 s (s)" "$rest_m" "<= 0.10" "$(at_most "${rest_m:-9}" 0.10)"
    [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
    echo
fi
if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    xvfb=""
fi

: >"$work/res"
for i in $(seq "$runs"); do "$bench" resources "$zentrim" >>"$work/res" 2>/dev/null || true; done
simple_header "Loading (ms)"
if [ -s "$work/res" ]; then
    read -r m lo hi < <(awk '{ printf "%.2f\n", $1 * 1000 }' "$work/res" | stats)
    simple_row "Resource pack (from the program)" "$m" "$lo" "$hi"
    read -r m lo hi < <(awk '{ printf "%.2f\n", $2 * 1000 }' "$work/res" | stats)
    simple_row "Controller database" "$m" "$lo" "$hi"
else
    simple_row "Resource pack and controller database" failed - -
fi
echo

# Peak memory of Zentrim's own process, read from /proc as it ends by the bench driver, a small
# program that starts it: a measure taken from a large process that forks (a test program,
# Python) would count that process's pages as the child's, and the rusage that /usr/bin/time
# reads counts the largest of the process and the avrdude it waited for.
# The program is $1 (today's or OLD's).
rss_burn() { "$bench" peak "$work/rss" "$1" -b -burn -k -p stk500v2 -c "$port" -m atmega328p -f "$work/flash.hex" -e "$work/eeprom.hex"; }
peak() {
    local i
    for i in $(seq "$runs"); do
        burn_once stk500v2 rss_burn "$1" >/dev/null 2>>"$work/errors" || return 1
        awk '{ printf "%.1f\n", $1 / 1024 }' "$work/rss"
    done | stats
}
simple_header "Peak memory (MiB, max RSS)"
peak_m=""
if read -r peak_m lo hi < <(peak "$zentrim"); then
    simple_row "Zentrim -b flash + EEPROM burn, headless" "$peak_m" "$lo" "$hi"
else
    simple_row "Zentrim -b flash + EEPROM burn, headless" failed - -
fi
if [ -n "$old" ]; then
    if read -r m lo hi < <(peak "$old"); then simple_row "OLD: the same burn" "$m" "$lo" "$hi"
    else simple_row "OLD: the same burn" failed - -; fi
fi
goal "Peak memory of a batch burn (MiB)" "$peak_m" "<= 8" "$(at_most "${peak_m:-99}" 8)"
if [ -n "$gui_rss" ]; then
    read -r m lo hi <<<"$gui_rss"
    simple_row "Zentrim -b -k flash burn under Xvfb (GUI, page)" "$m" "$lo" "$hi"
fi
echo

printf "| %-52s | %8s | %9s | %-4s |\n" "Goal" measured goal met
echo "|------------------------------------------------------|----------|-----------|------|"
cat "$work/goals"
if [ -s "$work/errors" ]; then
    echo
    echo "What the failed rows said:"
    tail -n 40 "$work/errors"
fi
