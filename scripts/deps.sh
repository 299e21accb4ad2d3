#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing Grille needs, when missing.
# Usage: scripts/deps.sh [build|server|test]
#   build: what building and running need; server: also a MariaDB server; test: also what the
#   tests use.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev qt6-qpa-plugins libgl-dev qt6-charts-dev libqt6opengl6-dev
          fonts-dejavu-core fonts-liberation libmariadb-dev)
case "${1:-build}" in
server) packages+=(mariadb-server mariadb-client) ;;
test) packages+=(mariadb-server mariadb-client libxml2-utils xvfb xauth poppler-utils) ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
