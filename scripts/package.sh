#!/usr/bin/env bash
# Builds a Release tree in build-package/ and the Debian package quorvel-rulers from it, then
# prints the package's path. Install it with: sudo apt install ./quorvel-rulers_1.0_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build dpkg-dev file >&2
build="$root/build-package"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRULER_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" >&2
(cd "$build" && cpack -G DEB >&2)
deb=$(ls -t "$build"/quorvel-rulers_*.deb | head -n1)
dpkg-deb --info "$deb" >&2
echo "$deb"
