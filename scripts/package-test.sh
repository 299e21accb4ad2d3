#!/usr/bin/env bash
# Checks the Debian package with the real tools: validates the desktop entry and the AppStream
# metainfo, runs lintian, then installs the package on this machine, runs the installed program,
# purges it and checks that nothing of it is left in /usr.
# Usage: scripts/package-test.sh [dist/grille_<version>_<arch>.deb]
# Without a package given, builds one first (scripts/package.sh).
# Needs root (or sudo) for apt-get. Exits non-zero on any failure.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

passed=0
failed=0
check() {
    local name=$1
    shift
    if "$@"; then
        echo "ok - $name"
        passed=$((passed + 1))
    else
        echo "FAILED - $name"
        failed=$((failed + 1))
    fi
}

scratch=$(mktemp -d)
installed_by_us=0
cleanup() {
    if [ "$installed_by_us" -eq 1 ] && dpkg-query -W -f='${Status}' grille 2>/dev/null | grep -q installed; then
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -q grille >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

if [ $# -gt 0 ]; then
    deb=$(realpath -- "$1")
else
    deb=$("$top/scripts/package.sh" | tail -n 1)
fi
[ -f "$deb" ] || {
    echo "no package at ${deb:-(nothing built)}" >&2
    exit 1
}
version=$(dpkg-deb -f "$deb" Version)
echo "== checking $deb"

# What the package installs is what the sources give once configured (the metainfo's version).
dpkg-deb -x "$deb" "$scratch/root"
check "desktop-file-validate" desktop-file-validate "$top/share/fr.grille.Grille.desktop"
check "the package's desktop entry is the source's" \
    cmp "$top/share/fr.grille.Grille.desktop" "$scratch/root/usr/share/applications/fr.grille.Grille.desktop"
check "appstreamcli validate" \
    appstreamcli validate --no-net "$scratch/root/usr/share/metainfo/fr.grille.Grille.metainfo.xml"
metainfo_version() {
    grep -q "<release version=\"$version\"" "$scratch/root/usr/share/metainfo/fr.grille.Grille.metainfo.xml"
}
check "the metainfo's release is $version" metainfo_version

# lintian fails on errors; what it still says is printed for the record.
lintian_clean() {
    local status=0
    lintian --fail-on error --display-info --pedantic "$deb" >"$scratch/lintian.txt" 2>&1 || status=$?
    grep -v 'running with root privileges' "$scratch/lintian.txt" || true
    return "$status"
}
check "lintian: no error" lintian_clean

# The install test: a grille already installed is replaced by this build, and purged at the end.
if dpkg-query -W -f='${Status}' grille 2>/dev/null | grep -q 'install ok installed'; then
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -q grille >/dev/null
fi
installed_by_us=1
install_package() {
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "$deb" >"$scratch/apt.log" 2>&1 ||
        {
            cat "$scratch/apt.log"
            return 1
        }
}
check "apt-get install $(basename "$deb")" install_package
dpkg-query -L grille >"$scratch/files.txt" 2>/dev/null || true

installed_version() {
    local line
    line=$(/usr/bin/grille --version)
    [ "$line" = "grille $version" ] || {
        echo "grille --version printed: $line" >&2
        return 1
    }
}
check "grille --version prints grille $version" installed_version

# The command line, answered before any window: with no display at all, an attempt to open one
# would end otherwise than with these statuses. Each case: expected status, what stdout starts
# with ("" for nothing), what stderr contains ("" for nothing), then the arguments.
answers_arguments() {
    local status expected_status expected_out expected_err out err
    expected_status=$1 expected_out=$2 expected_err=$3
    shift 3
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/grille "$@" \
        >"$scratch/out.txt" 2>"$scratch/err.txt" || status=$?
    out=$(cat "$scratch/out.txt")
    err=$(cat "$scratch/err.txt")
    if [ "$status" -ne "$expected_status" ] ||
        { [ -z "$expected_out" ] && [ -n "$out" ]; } || [[ "$out" != "$expected_out"* ]] ||
        { [ -z "$expected_err" ] && [ -n "$err" ]; } || [[ "$err" != *"$expected_err"* ]]; then
        echo "grille $* ended with status $status (expected $expected_status)" >&2
        echo "stdout: $out" >&2
        echo "stderr: $err" >&2
        return 1
    fi
}
check "grille --help prints the French usage" answers_arguments 0 "Utilisation : grille" "" --help
check "grille -h prints the French usage" answers_arguments 0 "Utilisation : grille" "" -h
check "an unknown option is refused" answers_arguments 2 "" "option inconnue « --frobnicate »" --frobnicate
check "a file argument is refused" answers_arguments 2 "" "argument inattendu « fiche.xml »" fiche.xml
check "two options at once are refused" answers_arguments 2 "" "une seule option à la fois" --help --version
check "an option after the version is refused" answers_arguments 2 "" "option inconnue « -x »" --version -x

# Start the installed program on the offscreen platform with a home of its own, let it come up,
# then SIGTERM: it must still be running then, and end on its own with status 0.
start_and_close() {
    local home="$scratch/home" pid status=0
    mkdir -p "$home/runtime"
    chmod 700 "$home/runtime"
    HOME="$home" XDG_RUNTIME_DIR="$home/runtime" XDG_CONFIG_HOME="$home/.config" \
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" \
        QT_QPA_PLATFORM=offscreen /usr/bin/grille >"$scratch/run.log" 2>&1 &
    pid=$!
    sleep 5
    if ! kill -0 "$pid" 2>/dev/null; then
        wait "$pid" || status=$?
        echo "grille ended by itself with status $status:" >&2
        cat "$scratch/run.log" >&2
        return 1
    fi
    kill -TERM "$pid"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.2
    done
    if kill -0 "$pid" 2>/dev/null; then
        echo "grille still runs 20 s after SIGTERM" >&2
        kill -KILL "$pid"
        wait "$pid" || true
        return 1
    fi
    wait "$pid" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "grille ended with status $status after SIGTERM:" >&2
        cat "$scratch/run.log" >&2
        return 1
    fi
}
check "the installed grille starts and closes on SIGTERM" start_and_close

purge_package() {
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get purge -y -q grille >"$scratch/apt.log" 2>&1 || {
        cat "$scratch/apt.log"
        return 1
    }
    installed_by_us=0
}
check "apt-get purge grille" purge_package

# Every file the package had is gone, and every folder it had is gone unless another package
# owns it.
nothing_left() {
    local path left=0
    if dpkg-query -L grille >/dev/null 2>&1; then
        echo "dpkg still lists files of grille" >&2
        left=1
    fi
    while IFS= read -r path; do
        case "$path" in /usr/*) ;; *) continue ;; esac
        if [ -d "$path" ]; then
            dpkg-query -S "$path" >/dev/null 2>&1 || {
                echo "left behind: $path/" >&2
                left=1
            }
        elif [ -e "$path" ] || [ -L "$path" ]; then
            echo "left behind: $path" >&2
            left=1
        fi
    done <"$scratch/files.txt"
    if find /usr -iname '*grille*' -print -quit | grep -q .; then
        find /usr -iname '*grille*' >&2
        left=1
    fi
    return "$left"
}
check "nothing of grille left in /usr" nothing_left

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
