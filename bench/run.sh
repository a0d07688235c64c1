#!/usr/bin/env bash
# Builds Zentrim (Release) with its benchmark driver and prints how long it takes to burn
# and to read files, next to avrdude alone on the same paced simulator and the same files.
# Each figure is the median of RUNS runs (default 5) with the minimum and maximum.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$here/build-bench}"
runs="${RUNS:-5}"
baud=115200

cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTRIM_TESTS=ON -DZENTRIM_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target zentrim zentrim_bench >/dev/null
bench="$build/bench/zentrim_bench"
zentrim="$build/src/app/zentrim"
dude="$(command -v avrdude)"

work="$(mktemp -d)"
cleanup() {
    exec 3>&- 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$bench" hexfile "$work/flash.hex" 32768
"$bench" hexfile "$work/eeprom.hex" 1024
"$bench" hexfile "$work/big.hex" $((16 * 1024 * 1024))
"$bench" elffile "$work/big.elf" $((16 * 1024 * 1024))

now() { date +%s.%N; }
# "median min max" of the numbers on stdin
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'; }
median() { stats | cut -d' ' -f1; }

# One burn on a fresh simulator of the kind: prints "seconds wire-plus-write-seconds
# seconds-to-the-first-byte host-turnaround-seconds exchanges seconds-after-the-last-byte".
# The command finds the port in $port. The simulator runs until its stdin closes.
burn_once() {
    local kind="$1" t0 t1 floor first
    shift
    rm -f "$work/control" "$work/sim.out"
    mkfifo "$work/control"
    "$bench" sim "$kind" <"$work/control" >"$work/sim.out" &
    local sim=$!
    exec 3>"$work/control"
    for _ in $(seq 200); do [ -s "$work/sim.out" ] && break; sleep 0.02; done
    port="$(head -n1 "$work/sim.out")"
    t0=$(now)
    if ! "$@" >"$work/last.log" 2>&1; then
        exec 3>&-
        wait "$sim" || true
        echo "failed: $*" >&2
        tail -n 20 "$work/last.log" >&2
        exit 1
    fi
    t1=$(now)
    exec 3>&-
    wait "$sim"
    floor="$(sed -n 2p "$work/sim.out")"
    first="$(sed -n 3p "$work/sim.out")"
    sed -n 4p "$work/sim.out" | awk -v t0="$t0" -v t1="$t1" -v fl="$floor" -v first="$first" '
        { printf "%.6f %s %.6f %.6f %d %.6f\n", t1 - t0, fl, first - t0, $4, $5, t1 - $6 }'
}
# Burns runs times: prints "median min max floor-median"; the times to the first byte are
# left in $work/first, the medians of where the time went in $work/parts ("start-up host
# exchanges after-the-last-byte").
timeit() {
    local i
    for i in $(seq "$runs"); do burn_once "$@"; done >"$work/times"
    cut -d' ' -f3 "$work/times" >"$work/first"
    echo "$(cut -d' ' -f3 "$work/times" | median) $(cut -d' ' -f4 "$work/times" | median)" \
         "$(cut -d' ' -f5 "$work/times" | median) $(cut -d' ' -f6 "$work/times" | median)" >"$work/parts"
    echo "$(cut -d' ' -f1 "$work/times" | stats) $(cut -d' ' -f2 "$work/times" | median)"
}

dude_flash() { "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "flash:w:$work/flash.hex:i"; }
dude_burn() { "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "flash:w:$work/flash.hex:i" -U "eeprom:w:$work/eeprom.hex:i"; }
mkdir -p "$work/home"
headless() { env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$@"; }
zen_flash() { headless "$zentrim" -b -burn -k -p "${board:-stk500v2}" -c "$port" -m atmega328p -f "$work/flash.hex"; }
zen_burn() { headless "$zentrim" -b -burn -k -p "${board:-stk500v2}" -c "$port" -m atmega328p -f "$work/flash.hex" -e "$work/eeprom.hex"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
header() { printf "| %-46s | %7s | %7s | %7s | %7s | %7s | %7s |\n" "$1" median min max wire "x wire" "x avrdude"
           echo "|------------------------------------------------|---------|---------|---------|---------|---------|-----------|"; }
row() { # name median min max floor [avrdude-median]
    local vs="-"
    [ -n "${6:-}" ] && vs=$(ratio "$2" "$6")
    printf "| %-46s | %7s | %7s | %7s | %7.3f | %7s | %9s |\n" "$1" "$2" "$3" "$4" "$5" "$(ratio "$2" "$5")" "$vs"
}

echo "Runs per figure: $runs. Simulators paced at the client's baud rate (10 bit times a byte both ways),"
echo "4.5 ms per flash page (128 bytes) and EEPROM page (4 bytes); $("$dude" -? 2>&1 | grep -o 'avrdude version [0-9.]*'); ATmega328P."
echo
header "Burn through avrdude, STK500v2 at $baud (s)"
read -r m lo hi fl < <(timeit stk500v2 dude_flash); dude_flash_m=$m
row "avrdude alone: 32 KB flash write + verify" "$m" "$lo" "$hi" "$fl"
read -r m lo hi fl < <(timeit stk500v2 zen_flash)
row "Zentrim -b: 32 KB flash write + verify" "$m" "$lo" "$hi" "$fl" "$dude_flash_m"
cp "$work/first" "$work/first.headless"
read -r m lo hi fl < <(timeit stk500v2 dude_burn); dude_burn_m=$m
row "avrdude alone: flash + 1 KB EEPROM" "$m" "$lo" "$hi" "$fl"
read -r m lo hi fl < <(timeit stk500v2 zen_burn)
row "Zentrim -b: flash + 1 KB EEPROM" "$m" "$lo" "$hi" "$fl" "$dude_burn_m"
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
        printf "| %-46s | %7s | %7s | %7s | %7s | %7s | %9s |\n" "$1" failed - - - - -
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
printf "| %-46s | %7s | %7s | %7s |\n" "Reading a 16 MB image (MB/s)" "median" "min" "max"
echo "|------------------------------------------------|---------|---------|---------|"
read -r m lo hi < <(load_rate "$work/big.hex")
printf "| %-46s | %7s | %7s | %7s |\n" "Intel HEX" "$m" "$lo" "$hi"
read -r m lo hi < <(load_rate "$work/big.elf")
printf "| %-46s | %7s | %7s | %7s |\n" "ELF" "$m" "$lo" "$hi"
echo

# Start-up: from the start of the program to the first byte on the line, which a batch run
# sends as soon as its page is ready; headless and, when Xvfb is there, with a display.
printf "| %-46s | %7s | %7s | %7s |\n" "Start-up to the page being ready (s)" median min max
echo "|------------------------------------------------|---------|---------|---------|"
read -r m lo hi < <(stats <"$work/first.headless")
printf "| %-46s | %7s | %7s | %7s |\n" "Headless (zentrim -b)" "$m" "$lo" "$hi"
if command -v Xvfb >/dev/null; then
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>/dev/null &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
    shown() { /usr/bin/time -a -f "%M" -o "$work/rss.gui" env DISPLAY=":$(cat "$work/display")" HOME="$work/home" "$zentrim" -b -burn -k -p stk500v2 -c "$port" -m atmega328p -f "$work/flash.hex"; }
    timeit stk500v2 shown >/dev/null
    read -r m lo hi < <(stats <"$work/first")
    printf "| %-46s | %7s | %7s | %7s |\n" "Under Xvfb (zentrim -b -k, window and page)" "$m" "$lo" "$hi"
    kill "$xvfb"
fi
gui_rss="$(awk '{ printf "%.1f\n", $1 / 1024 }' "$work/rss.gui" 2>/dev/null | stats || true)"
echo

for i in $(seq "$runs"); do "$bench" resources "$zentrim"; done >"$work/res"
printf "| %-46s | %7s | %7s | %7s |\n" "Loading (ms)" median min max
echo "|------------------------------------------------|---------|---------|---------|"
read -r m lo hi < <(awk '{ printf "%.2f\n", $1 * 1000 }' "$work/res" | stats)
printf "| %-46s | %7s | %7s | %7s |\n" "Resource pack (unpacked from the program)" "$m" "$lo" "$hi"
read -r m lo hi < <(awk '{ printf "%.2f\n", $2 * 1000 }' "$work/res" | stats)
printf "| %-46s | %7s | %7s | %7s |\n" "Controller database" "$m" "$lo" "$hi"
echo

rss_burn() { /usr/bin/time -f "%M" -o "$work/rss" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$zentrim" -b -burn -k -p stk500v2 -c "$port" -m atmega328p -f "$work/flash.hex" -e "$work/eeprom.hex"; }
peak() {
    local i
    for i in $(seq "$runs"); do
        burn_once stk500v2 rss_burn >/dev/null
        awk '{ printf "%.1f\n", $1 / 1024 }' "$work/rss"
    done | stats
}
printf "| %-46s | %7s | %7s | %7s |\n" "Peak memory (MB, max RSS)" median min max
echo "|------------------------------------------------|---------|---------|---------|"
read -r m lo hi < <(peak)
printf "| %-46s | %7s | %7s | %7s |\n" "Zentrim -b flash + EEPROM burn, headless" "$m" "$lo" "$hi"
if [ -s "$work/rss.gui" ]; then
    read -r m lo hi <<<"$gui_rss"
    printf "| %-46s | %7s | %7s | %7s |\n" "Zentrim -b -k flash burn under Xvfb (GUI, page)" "$m" "$lo" "$hi"
fi
