#!/usr/bin/env bash
# Opens Grille: installs what is missing, builds in Release, then starts the main window.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/deps.sh" build

cmake -S "$top" -B "$top/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build-release" --target grille

# Results server: nothing to start yet (the database commands come with the results database).

exec "$top/build-release/grille" "$@"
