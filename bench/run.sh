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
sim_pid=""
cleanup() {
    exec 3>&- 2>/dev/null || true
    [ -n "$sim_pid" ] && wait "$sim_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

"$bench" hexfile "$work/flash.hex" 32768
"$bench" hexfile "$work/eeprom.hex" 1024
"$bench" hexfile "$work/big.hex" $((16 * 1024 * 1024))
"$bench" elffile "$work/big.elf" $((16 * 1024 * 1024))

# The simulator runs until its stdin closes.
mkfifo "$work/control"
"$bench" sim <"$work/control" >"$work/port" &
sim_pid=$!
exec 3>"$work/control"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port="$(head -n1 "$work/port")"

now() { date +%s.%N; }
# median min max of the numbers on stdin
stats() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'; }
# Times a command runs times; prints "median min max" in seconds. Fails on a failed run.
timeit() {
    local i t0 t1
    for i in $(seq "$runs"); do
        t0=$(now)
        if ! "$@" >"$work/last.log" 2>&1; then
            echo "failed: $*" >&2
            tail -n 20 "$work/last.log" >&2
            exit 1
        fi
        t1=$(now)
        echo "$t1 - $t0" | bc -l
    done | stats
}

dude_flash() { "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "flash:w:$work/flash.hex:i"; }
dude_burn() { "$dude" -c stk500v2 -P "$port" -b "$baud" -p m328p -U "flash:w:$work/flash.hex:i" -U "eeprom:w:$work/eeprom.hex:i"; }
headless() { env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" "$@"; }
mkdir -p "$work/home"
zen_flash() { headless "$zentrim" -b -k -p stk500v2 -c "$port" -m atmega328p -f "$work/flash.hex"; }
zen_burn() { headless "$zentrim" -b -k -p stk500v2 -c "$port" -m atmega328p -f "$work/flash.hex" -e "$work/eeprom.hex"; }

row() { # name median min max [reference-median]
    local ratio="-"
    [ -n "${5:-}" ] && ratio=$(echo "$2 / $5" | bc -l | xargs printf "%.2f")
    printf "| %-44s | %8s | %8s | %8s | %6s |\n" "$1" "$2" "$3" "$4" "$ratio"
}

echo "Runs per figure: $runs; STK500v2 simulator paced at $baud baud, 4.5 ms a page; $("$dude" -? 2>&1 | grep -o 'avrdude version [0-9.]*')"
echo
printf "| %-44s | %8s | %8s | %8s | %6s |\n" "Burn (seconds)" "median" "min" "max" "ratio"
echo "|----------------------------------------------|----------|----------|----------|--------|"
read -r dfm dfmin dfmax < <(timeit dude_flash)
row "avrdude alone: 32 KB flash write + verify" "$dfm" "$dfmin" "$dfmax"
read -r zfm zfmin zfmax < <(timeit zen_flash)
row "Zentrim -b: 32 KB flash write + verify" "$zfm" "$zfmin" "$zfmax" "$dfm"
read -r dbm dbmin dbmax < <(timeit dude_burn)
row "avrdude alone: flash + 1 KB EEPROM" "$dbm" "$dbmin" "$dbmax"
read -r zbm zbmin zbmax < <(timeit zen_burn)
row "Zentrim -b: flash + 1 KB EEPROM" "$zbm" "$zbmin" "$zbmax" "$dbm"
echo
echo "(ratio: Zentrim / avrdude alone)"
echo

load_rate() { # file -> MB/s figures
    local i
    for i in $(seq "$runs"); do
        "$bench" load "$1" | awk '{ printf "%.1f\n", $2 / $1 / 1e6 }'
    done | stats
}
printf "| %-44s | %8s | %8s | %8s |\n" "Reading a 16 MB image (MB/s)" "median" "min" "max"
echo "|----------------------------------------------|----------|----------|----------|"
read -r m lo hi < <(load_rate "$work/big.hex")
printf "| %-44s | %8s | %8s | %8s |\n" "Intel HEX" "$m" "$lo" "$hi"
read -r m lo hi < <(load_rate "$work/big.elf")
printf "| %-44s | %8s | %8s | %8s |\n" "ELF" "$m" "$lo" "$hi"
echo

peak() {
    local i
    for i in $(seq "$runs"); do
        /usr/bin/time -f "%M" -o "$work/rss" bash -c "$(declare -f headless zen_burn); zentrim='$zentrim' port='$port' work='$work'; zen_burn" >/dev/null 2>&1
        awk '{ printf "%.1f\n", $1 / 1024 }' "$work/rss"
    done | stats
}
printf "| %-44s | %8s | %8s | %8s |\n" "Peak memory (MB, max RSS)" "median" "min" "max"
echo "|----------------------------------------------|----------|----------|----------|"
read -r m lo hi < <(peak)
printf "| %-44s | %8s | %8s | %8s |\n" "Zentrim -b flash + EEPROM burn" "$m" "$lo" "$hi"
