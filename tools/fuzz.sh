#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan) and runs each for
# a given time on a copy of its seeds, a few side by side, then prints per target the
# executions, the coverage reached and the findings (crash, leak, time-out, memory).
#
#   tools/fuzz.sh [-t seconds] [-j parallel] [-B build-folder] [target ...]
#
# Without targets all of fuzz/*.cpp run. Findings are kept as
# <build>/fuzz-work/<target>/crash-* (and leak-, timeout-, oom-); the exit status is 1 when
# there is any, so the script serves CI as well (tools/fuzz.sh -t 5).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seconds=600
jobs=3
build="$here/build-fuzz"
while getopts "t:j:B:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    B) build=$OPTARG ;;
    *) echo "usage: $0 [-t seconds] [-j parallel] [-B build-folder] [target ...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
build_targets=fuzz_all
if [ $# -gt 0 ]; then
  targets=("$@")
  build_targets=$(printf 'fuzz_%s ' "${targets[@]}")
else
  targets=()
  for f in "$here"/fuzz/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZENTRIM_FUZZ=ON -DZENTRIM_TESTS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j"$(nproc)" --target $build_targets >/dev/null

# Seeds built from source: the ELF files of the target elf, made by avr-gcc from
# fuzz/seeds/s.c (one with its symbols and debug sections, one stripped). Without avr-gcc the
# target starts from an empty corpus, and a line says so.
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds/elf"
if command -v avr-gcc >/dev/null && command -v avr-objcopy >/dev/null; then
  avr-gcc -mmcu=atmega8 -Os -g -o "$seeds/elf/s.elf" "$here/fuzz/seeds/s.c"
  # avr-libc's start-up code brings stabs sections along: without them the file stays under
  # the 8 KiB a run reads of an input.
  avr-objcopy -R .stab -R .stabstr "$seeds/elf/s.elf"
  avr-objcopy --strip-all "$seeds/elf/s.elf" "$seeds/elf/s-stripped.elf"
else
  echo "fuzz.sh: avr-gcc (gcc-avr, avr-libc) is not installed: the ELF seeds are not built" >&2
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
work="$build/fuzz-work"
mkdir -p "$work"

run_one() {
  local t=$1 dir="$work/$1"
  rm -rf "$dir/corpus" "$dir/tmp"
  mkdir -p "$dir/corpus" "$dir/tmp"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-*
  # The seeds kept in the tree and those built above, where the target has any.
  local corpora=()
  for seed in "$here/fuzz/corpus/$t" "$seeds/$t"; do
    [ ! -d "$seed" ] || corpora+=("$seed")
  done
  # Each run has its own temporary folder: the targets write scratch files there.
  TMPDIR="$dir/tmp" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$dir/" "$dir/corpus" "${corpora[@]}" \
    >"$dir/log" 2>&1 || true
}
export -f run_one
export build work seconds here seeds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-18s %12s %8s %8s %8s %8s  %s\n' target executions exec/s cov ft corpus findings
for t in "${targets[@]}"; do
  dir="$work/$t"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  findings=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:' "$dir/log"; then
    [ "$findings" -gt 0 ] || findings=1
  fi
  [ -n "$execs" ] || { findings="no run (see $dir/log)"; status=1; }
  printf '%-18s %12s %8s %8s %8s %8s  %s\n' "$t" "${execs:-0}" "${speed:-0}" "${cov:-0}" "${ft:-0}" "${corp:-0}" "$findings"
  [ "$findings" = 0 ] || status=1
done
exit $status
