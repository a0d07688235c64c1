#!/usr/bin/env bash
# Runs the whole test suite the way `bash test.sh` does and reports how long it took next to
# the sum of the single tests' times, so the gain of running them side by side is measured.
# Arguments go on to ctest (as with test.sh); RUNS=n repeats the run (default 1).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-test"
runs="${RUNS:-1}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

printf "| %-4s | %9s | %9s | %13s | %7s | %6s | %6s |\n" run "wall (s)" "ctest (s)" "sum tests (s)" "sum/ctest" tests failed
echo "|------|-----------|-----------|---------------|-----------|--------|--------|"
for i in $(seq "$runs"); do
    junit="$work/junit-$i.xml"
    start=$(date +%s.%N)
    rc=0
    bash "$here/test.sh" --output-junit "$junit" "$@" >"$work/log-$i" 2>&1 || rc=$?
    end=$(date +%s.%N)
    # ctest's own wall time, and every test case's time from the JUnit report.
    ctest_wall="$(sed -n 's/^Total Test time (real) = *\([0-9.]*\) sec.*/\1/p' "$work/log-$i" | tail -n1)"
    read -r sum count failed < <(python3 - "$junit" <<'EOF'
import sys
import xml.etree.ElementTree as ET
total, count, failed = 0.0, 0, 0
for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
    total += float(case.get("time") or 0)
    count += 1
    if case.find("failure") is not None:
        failed += 1
print(f"{total:.1f} {count} {failed}")
EOF
)
    ratio="$(awk -v s="$sum" -v w="${ctest_wall:-0}" 'BEGIN { if (w > 0) printf "%.2f", s / w; else print "-" }')"
    printf "| %-4s | %9.1f | %9s | %13s | %9s | %6s | %6s |\n" "$i" "$(awk -v a="$end" -v b="$start" 'BEGIN { print a - b }')" \
        "${ctest_wall:--}" "$sum" "$ratio" "$count" "$failed"
    if [[ $rc -ne 0 ]]; then
        echo "run $i failed (exit code $rc); the end of its log:" >&2
        tail -n 40 "$work/log-$i" >&2
    fi
done
echo
echo "$(nproc) processors; wall = bash test.sh (set-up check, build, tests); ctest = the test run alone."
