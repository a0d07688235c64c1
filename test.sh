#!/usr/bin/env bash
# Installs what building and testing Zentrim need (when missing) and generates the locales the
# locale tests run under, builds Zentrim with AddressSanitizer and UBSan, and runs every test
# (those that need a display under Xvfb).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/tools/setup-debian.sh" --test
build="$here/build-test"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZENTRIM_SANITIZE=ON -DZENTRIM_TESTS=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
# Half again as many tests as cores: most of a test's time is spent waiting for the program,
# the simulators, avrdude or the X server, so one per core leaves a third of the processors idle.
jobs=$(( $(nproc) + ($(nproc) + 1) / 2 ))
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j"$jobs" "$@"
