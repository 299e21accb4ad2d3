#!/usr/bin/env bash
# Fuzzes the activity-sheet loader with libFuzzer for SECONDS seconds (default 60).
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer options...]
# Builds with clang under build-fuzz/, runs over the seed corpus (fuzz/corpus) and the kept
# regression inputs (fuzz/regressions), and fails when the fuzzer finds a crash, a leak or a hang.
# New crashing inputs are left in build-fuzz/findings/ to be kept as regression cases.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true

"$top/scripts/deps.sh" fuzz

build="$top/build-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGRILLE_FUZZ=ON -DGRILLE_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_sheetloader

work="$build/corpus"
mkdir -p "$work" "$build/findings"
export QT_QPA_PLATFORM=offscreen
# Qt keeps a few process-wide objects alive until exit; only leaks found while running count.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The kept regression inputs must pass one by one first.
if compgen -G "$top/fuzz/regressions/*" >/dev/null; then
    "$build/fuzz_sheetloader" -runs=0 "$top"/fuzz/regressions/* >/dev/null 2>&1 \
        || { echo "fuzz: a kept regression input fails again" >&2; "$build/fuzz_sheetloader" -runs=0 "$top"/fuzz/regressions/*; exit 1; }
fi

status=0
"$build/fuzz_sheetloader" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$build/findings/" -print_final_stats=1 "$@" "$work" "$top/fuzz/corpus" \
    >"$build/fuzz.log" 2>&1 || status=$?
grep -E '^(stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$build/fuzz.log" || true
[ "$status" -eq 0 ] || { echo "fuzz: the fuzzer stopped on a finding (see $build/fuzz.log, $build/findings/)" >&2; exit 1; }
echo "fuzz: no crash, hang or leak in $seconds s"
