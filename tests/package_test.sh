#!/bin/sh
# The Debian package as make package builds it from source folder $1, in
# the scratch folder $2, for version $3: its name, every file with its
# owner and mode, its control fields, programs that work when unpacked,
# and lintian with neither an error nor a warning.
set -u
src=$1
work=$2
version=$3
arch=$(dpkg --print-architecture)
# The session below uses the settings file of its own folder.
unset VELMORA_CONFIG
failed=0

# Reports a difference between what was wanted ($1) and what is ($2).
compare() {
  diff -u "$1" "$2" || failed=1
}

rm -rf "$work"
mkdir -p "$work/out" "$work/root" "$work/run"
deb=$(sh "$src/scripts/package.sh" "$work/build" "$work/out" 2>"$work/log") ||
  { cat "$work/log"; exit 1; }
[ "$deb" = "$work/out/velmora_${version}_$arch.deb" ] ||
  { echo "package named $deb"; exit 1; }

dpkg-deb -c "$deb" | awk '{ print $1, $2, $6 }' >"$work/files"
cat >"$work/files.want" <<EOF
drwxr-xr-x root/root ./usr/
drwxr-xr-x root/root ./usr/bin/
-rwxr-xr-x root/root ./usr/bin/velmora
-rwxr-xr-x root/root ./usr/bin/velmora-export
-rwxr-xr-x root/root ./usr/bin/velmora-import
-rwxr-xr-x root/root ./usr/bin/velmora-passwd
drwxr-xr-x root/root ./usr/share/
drwxr-xr-x root/root ./usr/share/doc/
drwxr-xr-x root/root ./usr/share/doc/velmora/
-rw-r--r-- root/root ./usr/share/doc/velmora/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/velmora/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/velmora/copyright
drwxr-xr-x root/root ./usr/share/man/
drwxr-xr-x root/root ./usr/share/man/man1/
-rw-r--r-- root/root ./usr/share/man/man1/velmora-export.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/velmora-import.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/velmora-passwd.1.gz
-rw-r--r-- root/root ./usr/share/man/man1/velmora.1.gz
drwxr-xr-x root/root ./usr/share/man/zh_CN/
drwxr-xr-x root/root ./usr/share/man/zh_CN/man1/
-rw-r--r-- root/root ./usr/share/man/zh_CN/man1/velmora-export.1.gz
-rw-r--r-- root/root ./usr/share/man/zh_CN/man1/velmora-import.1.gz
-rw-r--r-- root/root ./usr/share/man/zh_CN/man1/velmora-passwd.1.gz
-rw-r--r-- root/root ./usr/share/man/zh_CN/man1/velmora.1.gz
EOF
compare "$work/files.want" "$work/files"

# The fields a user and apt see; Depends by package name, since the
# versions are those of the build machine's libraries.
dpkg-deb -f "$deb" Package Version Architecture Section Priority \
  >"$work/fields"
printf '%s: %s\n' Package velmora Version "$version" Architecture "$arch" \
  Section utils Priority optional >"$work/fields.want"
compare "$work/fields.want" "$work/fields"
dpkg-deb -f "$deb" Depends | tr ',' '\n' >"$work/depends"
sed 's/^ *//; s/ (>= [^)]*)$//' "$work/depends" | sort >"$work/libraries"
printf '%s\n' libc6 libcrypt1 libgcc-s1 libstdc++6 libxlsxwriter4 \
  >"$work/libraries.want"
compare "$work/libraries.want" "$work/libraries"
grep -v ' (>= [^)]*)$' "$work/depends" && failed=1
dpkg-deb -f "$deb" Maintainer | grep -qx '[^<]*[^ <] <[^@>]*@[^>]*>' ||
  { echo "no maintainer address"; failed=1; }
dpkg-deb -f "$deb" Description | sed -n 1p >"$work/summary"
echo "salary records of a workplace's staff, in a console menu" \
  >"$work/summary.want"
compare "$work/summary.want" "$work/summary"

# Unpacked, the programs set a password and admit it, and the changelog
# is at the package's version.
dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
for program in velmora velmora-passwd velmora-export velmora-import; do
  echo "$program $version" >"$work/version.want"
  "$bin/$program" --version >"$work/version"
  compare "$work/version.want" "$work/version"
done
# Built as Debian builds its own: full RELRO, PIE, fortified calls and the
# stack protector.
for program in velmora velmora-passwd velmora-export velmora-import; do
  for mark in 'd BIND_NOW' 'l GNU_RELRO' 'h Position-Independent'; do
    readelf -W"${mark%% *}" "$bin/$program" | grep -q "${mark#* }" ||
      { echo "$program: no ${mark#* }"; failed=1; }
  done
  for symbol in __stack_chk_fail '__[a-z_]*_chk'; do
    nm -D "$bin/$program" | grep -q " U $symbol@" ||
      { echo "$program: no $symbol"; failed=1; }
  done
done
(cd "$work/run" && printf 'pw\npw\n' | "$bin/velmora-passwd" >/dev/null &&
  printf 'pw\n0\n' | LC_ALL=C.UTF-8 "$bin/velmora" >"$work/session") ||
  { echo "session failed: $?"; failed=1; }
grep -q '谢谢您的支持' "$work/session" || { echo "no farewell"; failed=1; }
gzip -dc "$work/root/usr/share/doc/velmora/changelog.gz" >"$work/changelog"
echo "$version" >"$work/changelog.want"
dpkg-parsechangelog -l "$work/changelog" -S Version >"$work/changelog.version"
compare "$work/changelog.want" "$work/changelog.version"

# Root is warned against; the package's tags are what count.
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || failed=1
grep -v '^running with root privileges is not recommended!$' "$work/lintian"
grep -q '^[EW]: ' "$work/lintian" && failed=1
exit $failed
