#!/usr/bin/env bash
# Installs the Debian packages that building, running or testing Grille needs, when missing.
# Usage: scripts/deps.sh [build|server|fuzz|test|package]
#   build: what building and running need; server: also the private results server's programs;
#   fuzz: also clang and libFuzzer; test: also what the tests use; package: also what building and
#   checking the Debian package needs.
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config
          qt6-base-dev qt6-qpa-plugins libgl-dev qt6-charts-dev libqt6opengl6-dev
          fonts-dejavu-core fonts-liberation libmariadb-dev
          libreoffice-dev libreoffice-calc libbenchmark-dev qt6-translations-l10n)
# The office Grille starts speaks the teacher's language: its French user interface.
case "${1:-build}" in
build) packages+=(libreoffice-l10n-fr) ;;
esac
# The class workbook runs in LibreOffice Calc (which also runs headless in the tests) and is built
# against LibreOffice's SDK. libreoffice-dev alone would settle for libreoffice-core-nogui, which
# cannot show a document; libreoffice-calc needs the full libreoffice-core, which replaces it, so
# both are installed in one go. Without recommends this is enough to load and store .xls files;
# fonts-liberation gives Calc its default font, on which column widths depend.
case "${1:-build}" in
# server: the programs of the teacher's private results server (mariadbd, mariadb-install-db) and
# the client tools, without mariadb-server's system service, whose root cannot log in over
# 127.0.0.1 and would stand in the way of the private server at a fresh account's first connect.
server) packages+=(mariadb-server-core mariadb-client) ;;
fuzz) packages+=(clang libclang-rt-14-dev) ;;
package) packages+=(debhelper dpkg-dev lintian desktop-file-utils appstream) ;;
test) packages+=(mariadb-server mariadb-client libxml2-utils xvfb xauth poppler-utils clang libclang-rt-14-dev
                 openbox xdotool openssl galera-4 rsync debhelper dpkg-dev lintian desktop-file-utils appstream
                 python3 iproute2 util-linux) ;;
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
