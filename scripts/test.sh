#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds every target in Release, builds and checks
# the Debian package (installed, run and purged again), then runs every test twice: once in a Debug
# build, once under AddressSanitizer + UndefinedBehaviorSanitizer.
# Exits non-zero on any failure. The build trees are the presets of CMakePresets.json.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

"$top/scripts/deps.sh" test

export QT_QPA_PLATFORM=offscreen
jobs=$(nproc)

echo "== format (clang-format --dry-run --Werror)"
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' | xargs -0 clang-format --dry-run --Werror

# Warnings are errors in every tree the test command builds (the presets say so too).
build() {
    cmake --preset "$1" -DGRILLE_WERROR=ON >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

echo "== every target in Release"
build release

echo "== Debian package: build, validate, lintian, install, run, purge"
deb=$("$top/scripts/package.sh" | tail -n 1)
"$top/scripts/package-test.sh" "$deb"

echo "== tests (Debug)"
build test
ctest --preset test -j "$jobs"

echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
build asan
ctest --preset asan -j "$jobs"
