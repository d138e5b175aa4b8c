#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is
# missing: through apt-get as root (waiting, within a bound, for another
# apt-get or dpkg to finish), otherwise it names them and fails.
set -eu
need="g++ cmake make libgtest-dev libcrypt-dev libxlsxwriter-dev util-linux $*"
missing=""
for p in $need; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" ||
    missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  . "$(dirname "$0")/apt.sh"
  echo "Installing:$missing"
  apt_update
  apt_install $missing
else
  echo "Missing Debian packages:$missing" >&2
  echo "Install them with: sudo apt-get install$missing" >&2
  exit 1
fi
