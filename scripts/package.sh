#!/usr/bin/env bash
# Builds the Debian binary package and writes it to dist/grille_<version>_<arch>.deb.
# Installs what building it needs first. The package is built from a copy of the repository's
# files (what git tracks, plus new files it does not ignore) under build-pkg/deb/, so that
# dpkg-buildpackage's by-products stay out of the working tree.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

"$top/scripts/deps.sh" package

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
work="$top/build-pkg/deb"
source="$work/grille-$version"

rm -rf "$work"
mkdir -p "$source"
(
    cd "$top"
    git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' file; do
            # A file deleted in the working tree but still tracked is left out.
            [ -e "$file" ] && printf '%s\0' "$file"
        done |
        tar --null --files-from=- -cf - |
        tar -xf - -C "$source"
)

# The package build runs no tests (nocheck): scripts/test.sh runs them against servers of their
# own.
echo "== building grille $version ($arch) in $source"
(cd "$source" && DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -b -us -uc -j"$(nproc)") \
    >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    echo "package build failed; the whole log is $work/build.log" >&2
    exit 1
}

mkdir -p "$top/dist"
deb="$top/dist/grille_${version}_${arch}.deb"
cp "$work/grille_${version}_${arch}.deb" "$deb"
echo "$deb"
