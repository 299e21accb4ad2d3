#!/usr/bin/env bash
# Opens Grille: installs what is missing, builds in Release, then starts the main window.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/deps.sh" build

(cd "$top" && cmake --preset release >/dev/null)
cmake --build "$top/build-release" --target grille

# The results server: Grille itself starts the teacher's private MariaDB when it connects to
# 127.0.0.1 and nothing answers there; it only needs the server's programs.
"$top/scripts/deps.sh" server

exec "$top/build-release/grille" "$@"
