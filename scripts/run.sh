#!/usr/bin/env bash
# Opens Grille: installs what is missing, builds in Release, then starts the main window.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/deps.sh" build

(cd "$top" && cmake --preset release >/dev/null)
cmake --build "$top/build-release" --target grille

# Results server: a teacher's own server answering at 127.0.0.1:3306 is left alone; otherwise a
# private one is started there (root, empty password, database "note", as the window's defaults
# expect) and left running for the session.
if ! (exec 3<>/dev/tcp/127.0.0.1/3306) 2>/dev/null; then
    "$top/scripts/deps.sh" server
    datadir="${XDG_DATA_HOME:-$HOME/.local/share}/grille/mariadb"
    "$top/scripts/dbserver.sh" start "$datadir" 3306
    echo "A private MariaDB server now runs at 127.0.0.1:3306 (data in $datadir)."
    echo "It keeps running after Grille closes; stop it with: scripts/dbserver.sh stop $datadir"
else
    echo "A results server already answers at 127.0.0.1:3306: Grille uses it as it is."
fi

exec "$top/build-release/grille" "$@"
