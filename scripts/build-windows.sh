#!/usr/bin/env bash
# Builds the Windows programs with mingw-w64 on Linux:
#   scripts/build-windows.sh            build-win32/Crossmet.exe and Fallmet.exe (PE32, i686)
#   scripts/build-windows.sh x86_64     build-win64/ (PE32+)
# Both with the unit tests and wine_helper, which ctest runs with WINDOWS_TEST_EMULATOR (wine
# by default; the 32-bit ones need it emulated, see scripts/test.d/pe32.sh). Several
# architectures may be named. Installs the cross-compilers first if they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- i686
"$root/scripts/install-deps.sh" build g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64 googletest
for arch in "$@"; do
  case "$arch" in
    i686) build="$root/build-win32" ;;
    x86_64) build="$root/build-win64" ;;
    *) echo "unknown architecture: $arch (i686 or x86_64)" >&2; exit 2 ;;
  esac
  targets=(Crossmet Fallmet unit_tests program_test_Horizontal program_test_Vertical
    wine_helper wine_reference)
  # The tests of a Windows build run under wine, which ctest starts for each one.
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-$arch.cmake" \
    -DRULER_TESTS=ON -DCMAKE_CROSSCOMPILING_EMULATOR="${WINDOWS_TEST_EMULATOR:-wine}" >/dev/null
  # Named targets only: the install and packaging rules are for the Linux build.
  cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
  # The deliverables (stripped: no debug sections), with their sizes.
  for exe in "$build/Crossmet.exe" "$build/Fallmet.exe"; do
    echo "built: $exe ($(stat -c %s "$exe") bytes)"
  done
done

# The Windows download: a zip of the PE32 programs with a README and the licence.
for arch in "$@"; do
  if [ "$arch" = i686 ]; then
    echo "download: $("$root/scripts/windows-zip.sh" "$root/build-win32")"
  fi
done
