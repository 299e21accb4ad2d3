#!/usr/bin/env bash
# Installs what is missing, builds in Release under build-bench/, starts a throw-away MariaDB on a
# free port, measures the idle memory of the running program, runs every benchmark case (a headless
# LibreOffice Calc for the Calc cases) and prints one table, then the timings of the Calc backend
# alone (bench_calc), those of the student sheets PDF for 2,000 students (bench_reports), of the
# year summary (bench_summary) and of the first click of the day with the idle memory of the program
# and its private server (bench_startup). Arguments go to the benchmark program (for example
# --benchmark_filter=Calc).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"
server="$build/dbserver"

"$top/scripts/deps.sh" test

(cd "$top" && cmake --preset bench >/dev/null)
cmake --build "$build" --target grille bench_grille bench_calc bench_reports bench_summary bench_startup >/dev/null

grille_pid=
cleanup() {
    if [ -n "$grille_pid" ]; then
        kill "$grille_pid" 2>/dev/null || true
        wait "$grille_pid" 2>/dev/null || true
    fi
    "$top/scripts/dbserver.sh" stop "$server" >/dev/null 2>&1 || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$top/scripts/dbserver.sh" start "$server" 0 --fresh >/dev/null
MYSQL_TCP_PORT=$(cat "$server/port")
export MYSQL_TCP_PORT
export QT_QPA_PLATFORM=offscreen
# LibreOffice's private profiles go under the build folder.
export XDG_CACHE_HOME="$build/cache"
mkdir -p "$XDG_CACHE_HOME"

# Idle memory: the program as the teacher starts it, left alone for 3 seconds.
"$build/grille" 2>/dev/null &
grille_pid=$!
sleep 3
idle_kb=$(awk '/^VmRSS:/ { print $2 }' "/proc/$grille_pid/status")
kill "$grille_pid"
wait "$grille_pid" 2>/dev/null || true
grille_pid=

# The table goes to the standard output; progress and Qt's own remarks to a log, shown on failure.
echo "running the cases (about 2 minutes; progress in $build/bench.log)" >&2
if ! GRILLE_BENCH_IDLE_RSS_KB=$idle_kb "$build/bench/bench_grille" "$@" 2>"$build/bench.log"; then
    tail -20 "$build/bench.log" >&2
    exit 1
fi

# The Calc backend alone: office start, single calls, a class written and read back.
echo
echo "Calc backend alone (bench_calc)"
if ! "$build/bench/bench_calc" 2>>"$build/bench.log"; then
    tail -20 "$build/bench.log" >&2
    exit 1
fi

# The student sheets PDF for 2,000 students beside bare pages of the same texts.
echo
echo "Student sheets PDF (bench_reports)"
if ! "$build/bench/bench_reports" 2000 2>>"$build/bench.log"; then
    tail -20 "$build/bench.log" >&2
    exit 1
fi

# « Bilan de l'élève… » for a year of 20 activities of 40 students, beside a bare round trip.
echo
echo "Year summary (bench_summary)"
if ! "$build/bench/bench_summary" 2>>"$build/bench.log"; then
    tail -20 "$build/bench.log" >&2
    exit 1
fi

# The first click of the day (the private server and the office started aside) and the idle memory
# of the program with its private server, each beside a bare reference; a private server of its own
# in a temporary folder.
echo
echo "First click of the day (bench_startup)"
if ! "$build/bench/bench_startup" "$build/grille" 2>>"$build/bench.log"; then
    tail -20 "$build/bench.log" >&2
    exit 1
fi
