#!/usr/bin/env bash
# Makes the Windows download from the PE32 build (scripts/build-windows.sh i686, which calls
# this at its end) and prints its path:
#   build-win32/crossmet-fallmet-<version>-win32.zip
# holding, in a folder of the same name, Crossmet.exe, Fallmet.exe, README.txt and LICENSE.txt
# (the texts with CR LF line ends). Portable single-file programs: nothing to install.
# The zip is reproducible: fixed order, modes and times (SOURCE_DATE_EPOCH if set, else the
# time of the last commit).
#   scripts/windows-zip.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-win32}
"$root/scripts/install-deps.sh" only zip >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)
for f in CMakeCache.txt Crossmet.exe Fallmet.exe packaging/README.txt packaging/LICENSE; do
  if [ ! -f "$build/$f" ] || [ -z "$version" ]; then
    echo "windows-zip: $build/$f is missing; build first: scripts/build-windows.sh i686" >&2
    exit 1
  fi
done

name="crossmet-fallmet-$version-win32"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir="$stage/$name"
mkdir "$dir"
cp "$build/Crossmet.exe" "$build/Fallmet.exe" "$dir/"
sed 's/\r*$/\r/' "$build/packaging/README.txt" >"$dir/README.txt"
sed 's/\r*$/\r/' "$build/packaging/LICENSE" >"$dir/LICENSE.txt"
chmod 755 "$dir" "$dir"/*.exe
chmod 644 "$dir"/*.txt
stamp=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)}
# Zip times cannot go back before 1980.
[ -n "$stamp" ] && [ "$stamp" -ge 315532800 ] || stamp=315532800
touch -d "@$stamp" "$dir" "$dir"/*

zipfile="$build/$name.zip"
rm -f "$zipfile.tmp"
(cd "$stage" && TZ=UTC zip -X -D -q -9 "$zipfile.tmp" \
  "$name/Crossmet.exe" "$name/Fallmet.exe" "$name/README.txt" "$name/LICENSE.txt")
mv "$zipfile.tmp" "$zipfile"
echo "$zipfile"
