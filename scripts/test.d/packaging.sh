#!/usr/bin/env bash
# The packaging leg: builds the Debian package (scripts/package.sh) and the Windows download
# (scripts/build-windows.sh i686) and checks them as their users' tools do:
#   1. lintian: no error and no warning;
#   2. the installed files: AppStream metadata valid, desktop entries clean, the icon in every
#      hicolor size, enlarged by pixel repetition and reduced in the picture's own colours
#      with no line lost;
#   3. the licence and copyright file follow RULER_COPYRIGHT and name the C++ run-time's;
#   4. the zip's listing, its line ends, its PE32 programs, and that it is made byte for byte
#      the same again.
#   packaging.sh [--debian-only]   --debian-only: steps 1 to 3 (the Debian 13 leg runs them in
#                                  its system, with that release's tools)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
start=$SECONDS
debian_only=""
case "${1:-}" in
  "") ;;
  --debian-only) debian_only=1 ;;
  *) echo "usage: $0 [--debian-only]" >&2; exit 2 ;;
esac
"$root/scripts/install-deps.sh" test lintian appstream desktop-file-utils zip unzip file dpkg-dev
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "-- Debian package"
deb=$("$root/scripts/package.sh" 2>"$tmp/package.log") || { tail -n 30 "$tmp/package.log" >&2; exit 1; }
echo "$deb"
# Info tags may stay (e.g. the lower-case manual page links are "spare" pages).
if ! lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1; then
  cat "$tmp/lintian.log" >&2
  fail "lintian reports errors or warnings"
fi
echo "$(lintian --version): no errors, no warnings"

echo "-- installed files"
pkg="$tmp/pkg"
dpkg-deb -x "$deb" "$pkg"
share="$pkg/usr/share"
for program in Crossmet Fallmet; do
  id=example.quorvel.$program
  meta="$share/metainfo/$id.metainfo.xml"
  desktop="$share/applications/$id.desktop"
  appstreamcli validate --no-net "$meta" >"$tmp/validate.log" 2>&1 ||
    { cat "$tmp/validate.log" >&2; fail "$meta"; }
  desktop-file-validate --no-hints "$desktop"
  grep -qx "  <launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" ||
    fail "$meta does not launch $id.desktop"
  grep -qx "Exec=$program" "$desktop" && [ -x "$pkg/usr/bin/$program" ] || fail "$desktop: Exec"
  [ "$(readlink "$share/man/man1/${program,,}.1.gz")" = "$program.1.gz" ] &&
    zcat "$share/man/man1/$program.1.gz" | grep -q "^\.TH ${program^^} 1 " ||
    fail "manual page of $program"
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  apps="$share/icons/hicolor/%sx%s/apps/$icon.png"
  for size in 16 22 24 32 48 64 128 256; do
    # shellcheck disable=SC2059
    png=$(printf "$apps" "$size" "$size")
    file "$png" | grep -q "PNG image data, $size x $size, 8-bit/color RGBA" || fail "$png"
  done
done
echo "metadata valid, desktop entries clean, icons in every size"

# Whole-number enlargements repeat pixels: sampling them back gives the picture exactly, and
# 48 is twice 24. Reductions keep every colour of the 16-colour picture and add none.
icons="$share/icons/hicolor"
differ() {  # differ <a.png> <b.png>: number of pixels that differ
  compare -metric AE "$1" "$2" null: 2>&1 || true
}
for pair in 64:32 128:32 256:32 48:24; do
  big=${pair%:*} small=${pair#*:}
  convert "$icons/${small}x$small/apps/crossmet.png" -sample "${big}x$big" "$tmp/expected.png"
  [ "$(differ "$icons/${big}x$big/apps/crossmet.png" "$tmp/expected.png")" = 0 ] ||
    fail "the ${big}px icon is not the ${small}px one with its pixels repeated"
done
colours() { convert "$1" -unique-colors -depth 8 txt:- | tail -n +2 | awk '{print $3}' | sort; }
colours "$icons/32x32/apps/crossmet.png" >"$tmp/colours.32"
for size in 16 22 24; do
  colours "$icons/${size}x$size/apps/crossmet.png" >"$tmp/colours.$size"
  cmp -s "$tmp/colours.32" "$tmp/colours.$size" ||
    fail "the ${size}px icon's colours differ from the picture's: $(diff "$tmp/colours.32" "$tmp/colours.$size" | tr '\n' ' ')"
done
# A reduction keeps one-pixel lines, at every offset: six black lines five pixels apart on
# yellow (a ruler's ticks) are six lines at every smaller size.
ico2png="$root/build-package/ico2png"
convert -size 32x32 xc:yellow -fill black -draw "line 3,0 3,31" -draw "line 8,0 8,31" \
  -draw "line 13,0 13,31" -draw "line 18,0 18,31" -draw "line 23,0 23,31" \
  -draw "line 28,0 28,31" "$tmp/lines.ico"
"$ico2png" "$tmp/lines.ico" "$tmp" 16 22 24
for size in 16 22 24; do
  lines=$(convert "$tmp/${size}x$size.png" -crop "${size}x1+0+$((size / 2))" -depth 8 txt:- |
    grep -c "#000000FF" || true)
  [ "$lines" = 6 ] || fail "the lines reduced to $size px: $lines of 6 left"
done
echo "icons: enlargements crisp, reductions in the picture's colours with every line kept"
# The converter's errors: a message and a non-zero exit, no file.
for args in "$tmp/none.ico $tmp 16" "$tmp/lines.ico $tmp 0" "$tmp/lines.ico $tmp 16x" \
            "$tmp/lines.ico $tmp/none 16" "$root/LICENSE $tmp 16"; do
  # shellcheck disable=SC2086
  if "$ico2png" $args 2>"$tmp/error"; then fail "ico2png $args succeeded"; fi
  grep -q "^ico2png: " "$tmp/error" || fail "ico2png $args: no message"
done

echo "-- licence and copyright holder"
cmp "$root/LICENSE" "$root/build-package/packaging/LICENSE" ||
  fail "LICENSE's copyright line is not the default RULER_COPYRIGHT"
cmake -S "$root" -B "$tmp/other" -DRULER_TESTS=OFF \
  "-DRULER_COPYRIGHT=Copyright (c) 2020-2026 A. N. Other & Co" >/dev/null
grep -qx "Copyright: 2020-2026 A. N. Other & Co" "$tmp/other/packaging/copyright" &&
  grep -qx "Copyright (c) 2020-2026 A. N. Other & Co" "$tmp/other/packaging/LICENSE" &&
  grep -q "<developer_name>A. N. Other &amp; Co</developer_name>" \
    "$tmp/other/packaging/example.quorvel.Crossmet.metainfo.xml" ||
  fail "the copyright holder does not follow RULER_COPYRIGHT"
# The programs carry their C++ run-time: the package needs no shared one, and its copyright
# file names the run-time's licence.
if dpkg-deb -f "$deb" Depends | grep -q 'libstdc++'; then
  fail "the package depends on the shared C++ run-time: $(dpkg-deb -f "$deb" Depends)"
fi
if objdump -p "$pkg/usr/bin/Crossmet" | grep -q 'NEEDED.*libstdc++'; then
  fail "Crossmet loads the shared C++ run-time"
fi
grep -q "GCC Runtime Library Exception" "$share/doc/quorvel-rulers/copyright" ||
  fail "the copyright file does not name the C++ run-time's licence"
echo "ok"
if [ -n "$debian_only" ]; then
  echo "packaging leg (Debian package only) passed in $((SECONDS - start)) s"
  exit 0
fi

echo "-- Windows download"
"$root/scripts/build-windows.sh" i686 >"$tmp/windows.log" 2>&1 || { tail -n 30 "$tmp/windows.log" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build-win32/CMakeCache.txt")
name="crossmet-fallmet-$version-win32"
zip="$root/build-win32/$name.zip"
zipinfo -1 "$zip" >"$tmp/listing"
printf "$name/%s\n" Crossmet.exe Fallmet.exe README.txt LICENSE.txt | diff - "$tmp/listing" ||
  fail "$zip: unexpected listing"
for text in README.txt LICENSE.txt; do
  unzip -p "$zip" "$name/$text" >"$tmp/$text"
  [ -s "$tmp/$text" ] && ! grep -qv $'\r$' "$tmp/$text" || fail "$text: not every line ends in CR LF"
done
grep -q "^Copyright © 2026 Quorvel"$'\r$' "$tmp/LICENSE.txt" || fail "LICENSE.txt: copyright line"
for exe in Crossmet Fallmet; do
  # Debian 12's file says "PE32 executable (GUI) Intel 80386", Debian 13's "PE32
  # executable for MS Windows 4.00 (GUI), Intel i386".
  unzip -p "$zip" "$name/$exe.exe" | file - |
    grep -Eq "PE32 executable [^,]*\(GUI\),? Intel (80386|i386)" ||
    fail "$exe.exe is not a PE32 GUI program"
done
first=$(md5sum <"$zip")
"$root/scripts/windows-zip.sh" >/dev/null
[ "$(md5sum <"$zip")" = "$first" ] || fail "the zip is not the same when made again"
zipinfo "$zip" | tail -n 1
echo "packaging leg passed in $((SECONDS - start)) s"
