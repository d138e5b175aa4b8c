#!/bin/sh
# Builds the Debian package in build folder $1 and copies it to folder $2:
# a release build with the flags Debian builds its own packages with
# (dpkg-buildflags: -O2, fortify, stack protector, full RELRO, PIE),
# stripped, then CPack's DEB generator. Prints the package's path.
set -eu
build=$1
out=$2
src=$(cd "$(dirname "$0")/.." && pwd)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_CXX_FLAGS_RELEASE="-DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
rm -f "$build"/velmora_*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
deb=$(cd "$build" && ls velmora_*.deb)
cp "$build/$deb" "$out/"
echo "$out/$deb"
