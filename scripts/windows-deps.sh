#!/bin/sh
# Installs what the Windows build and its tests need: the mingw-w64
# toolchain, Wine, GoogleTest's sources and Windows' zlib from Debian
# (through scripts/deps.sh), and the source packages of libxcrypt and
# libxlsxwriter (the versions of the installed libcrypt-dev and
# libxlsxwriter-dev, so both builds hash and write workbooks alike), then
# cross-builds the libraries, static, into build-win/deps/prefix. Each
# library is built once; a stamp naming its source version marks it done.
# The three are built side by side: most of each is a serial configure
# script or a single large source file, which leave the other processors
# idle.
# A finished prefix is kept in the user's cache folder under a name made of
# everything that went into it, so that another clone on this machine
# copies it instead of building it again (VELMORA_DEPS_CACHE names another
# folder; empty, none is kept).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/build-win/deps"
prefix="$deps/prefix"
host=x86_64-w64-mingw32
jobs=$(nproc 2>/dev/null || echo 2)
# The builds' own folders stand as /velmora-deps in what they compile in
# (assertions' file names, debug information), so that the programs hold
# no path of the machine that built them, and a prefix is the same from
# any clone.
map="-ffile-prefix-map=$deps=/velmora-deps"
. "$root/scripts/apt.sh"

sh "$root/scripts/deps.sh" g++-mingw-w64-x86-64-posix wine wine64 \
  googletest dpkg-dev autoconf automake libtool zip unzip tmux \
  libz-mingw-w64-dev libxlsxwriter-dev

# apt-get source needs a deb-src entry; this one mirrors the deb entries,
# in a file of its own, in the format the system's sources use.
add_deb_src() {
  grep -Eqs '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list \
    /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources &&
    return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "apt has no deb-src entry; as root, run: sh $0" >&2
    exit 1
  fi
  d=/etc/apt/sources.list.d
  if [ -f $d/debian.sources ]; then
    echo "Adding $d/velmora-deb-src.sources"
    sed 's/^Types:.*/Types: deb-src/' $d/debian.sources \
      >$d/velmora-deb-src.sources
  else
    echo "Adding $d/velmora-deb-src.list"
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >$d/velmora-deb-src.list
  fi
  apt_update
}

# The version of an installed package, for the stamps.
version() { dpkg-query -W -f='${Version}' "$1"; }

# The version of the source package an installed package was built from;
# a binary-only rebuild (+b1) has none of its own.
source_version() {
  dpkg-query -W -f='${source:Version}' "$1"
}

# Succeeds when stamp $1 holds version $2 and the cache key: a library
# is built again when its version or anything that goes into it changed.
built() { [ "$(cat "$prefix/.stamp-$1" 2>/dev/null)" = "$2 $key" ]; }

# The source package comes without configure: autogen.sh makes it. Its
# own folder, since libxlsxwriter's source is fetched beside it meanwhile.
fetch_libxcrypt() {
  rm -rf "$deps/src/libxcrypt" "$deps/src/libxcrypt-package"
  mkdir -p "$deps/src/libxcrypt-package"
  (cd "$deps/src/libxcrypt-package" && apt-get source -q "libxcrypt=$1" &&
    mv libxcrypt-*/ ../libxcrypt && cd ../libxcrypt && ./autogen.sh)
}

build_libxcrypt() {
  v=$(version libcrypt-dev)
  built libxcrypt "$v" && return 0
  echo "Cross-building libxcrypt $v"
  fetch_libxcrypt "$v" >"$deps/libxcrypt.log" 2>&1 ||
    { tail -n 30 "$deps/libxcrypt.log" >&2; exit 1; }
  src="$deps/src/libxcrypt"
  rm -rf "$deps/build/libxcrypt"
  mkdir -p "$deps/build/libxcrypt"
  (cd "$deps/build/libxcrypt" &&
    "$src/configure" --host=$host CC=$host-gcc-posix --prefix="$prefix" \
      --disable-shared --enable-static --disable-werror \
      --enable-obsolete-api=no --disable-xcrypt-compat-files \
      --enable-hashes=yescrypt,sha512crypt,sha256crypt,bcrypt \
      CFLAGS="-g -O2 $map" &&
    make -j "$jobs" && make install) >>"$deps/libxcrypt.log" 2>&1 ||
    { tail -n 30 "$deps/libxcrypt.log" >&2; exit 1; }
  echo "$v $key" >"$prefix/.stamp-libxcrypt"
}

build_googletest() {
  v=$(version googletest)
  built googletest "$v" && return 0
  echo "Cross-building GoogleTest $v"
  b="$deps/build/googletest"
  rm -rf "$b"
  (cmake -S /usr/src/googletest -B "$b" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=OFF \
      -DCMAKE_CXX_FLAGS="$map" &&
    cmake --build "$b" -j "$jobs" && cmake --install "$b") \
    >"$deps/googletest.log" 2>&1 ||
    { tail -n 30 "$deps/googletest.log" >&2; exit 1; }
  echo "$v $key" >"$prefix/.stamp-googletest"
}

# Debian's own build uses the system's minizip and OpenSSL's MD5; for
# Windows the copies in the source's third_party/ are built in instead,
# over the static zlib of libz-mingw-w64-dev.
build_libxlsxwriter() {
  v=$(version libxlsxwriter-dev)
  built libxlsxwriter "$v" && return 0
  echo "Cross-building libxlsxwriter $v"
  log="$deps/libxlsxwriter.log"
  rm -rf "$deps/src/libxlsxwriter" "$deps/build/libxlsxwriter"
  mkdir -p "$deps/src/libxlsxwriter"
  (cd "$deps/src/libxlsxwriter" &&
    apt-get source -q "libxlsxwriter=$(source_version libxlsxwriter-dev)") \
    >"$log" 2>&1 || { tail -n 30 "$log" >&2; exit 1; }
  b="$deps/build/libxlsxwriter"
  (cmake -S "$deps/src/libxlsxwriter"/libxlsxwriter-*/ -B "$b" \
      -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF \
      -DZLIB_USE_STATIC_LIBS=ON -DCMAKE_C_FLAGS="$map" &&
    cmake --build "$b" -j "$jobs" && cmake --install "$b") >>"$log" 2>&1 ||
    { tail -n 30 "$log" >&2; exit 1; }
  echo "$v $key" >"$prefix/.stamp-libxlsxwriter"
}

# The name of a prefix in the cache: this script, the toolchain file and
# the versions of the compiler, of the Windows headers and zlib, and of the
# three libraries.
cache_key() {
  {
    cat "$0" "$root/cmake/mingw-w64-x86_64.cmake"
    for p in g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
      libz-mingw-w64-dev libcrypt-dev googletest libxlsxwriter-dev; do
      echo "$p $(version "$p")"
    done
  } | sha256sum | cut -c1-16
}

# The cache folder, when there is one this user owns.
cache_root() {
  if [ -n "${VELMORA_DEPS_CACHE+set}" ]; then
    c=$VELMORA_DEPS_CACHE
  elif [ -n "${XDG_CACHE_HOME:-}" ]; then
    c=$XDG_CACHE_HOME/velmora/windows-deps
  elif [ -n "${HOME:-}" ]; then
    c=$HOME/.cache/velmora/windows-deps
  else
    return 1
  fi
  [ -n "$c" ] && mkdir -p -m 700 "$c" 2>/dev/null && [ -O "$c" ] && echo "$c"
}

done_all() {
  built libxcrypt "$(version libcrypt-dev)" &&
    built googletest "$(version googletest)" &&
    built libxlsxwriter "$(version libxlsxwriter-dev)"
}

# pkg-config's and libtool's files name the prefix's folder; the build
# finds the libraries by path and needs neither.
drop_path_files() {
  rm -rf "$prefix/lib/pkgconfig"
  rm -f "$prefix"/lib/*.la
}

# Copies a finished prefix to the cache, under a temporary name first, so
# that no other clone ever copies half of one.
keep() {
  [ -n "$cache" ] && [ ! -d "$cache/$key" ] || return 0
  t=$(mktemp -d "$cache/.new-XXXXXX")
  cp -a "$prefix/." "$t/" && mv -T "$t" "$cache/$key" 2>/dev/null ||
    rm -rf "$t"
}

cache=$(cache_root || true)
key=$(cache_key)
if ! done_all && [ -n "$cache" ] && [ -d "$cache/$key" ]; then
  echo "Copying the cross-built libraries from $cache/$key"
  # Under another name until whole: a copy cut short, stamps and all, would
  # pass for a finished prefix.
  rm -rf "$prefix" "$prefix.new"
  mkdir -p "$deps"
  cp -a "$cache/$key" "$prefix.new"
  mv "$prefix.new" "$prefix"
fi
mkdir -p "$prefix"
# Both source packages need the deb-src entry: added, when missing, before
# either is fetched.
built libxcrypt "$(version libcrypt-dev)" &&
  built libxlsxwriter "$(version libxlsxwriter-dev)" || add_deb_src
# Each library in the background; every one is waited for, and the script
# fails if any did (each has shown its own log's end).
pids=""
for library in libxcrypt googletest libxlsxwriter; do
  build_$library &
  pids="$pids $!"
done
failed=0
for pid in $pids; do
  wait "$pid" || failed=1
done
[ $failed -eq 0 ] || exit 1
drop_path_files
keep
