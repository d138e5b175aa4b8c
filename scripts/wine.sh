#!/bin/sh
# Runs a Windows program under Wine without a display, in the checkout's own
# prefix (build-win/wineprefix, made on first use):
#   wine.sh PROGRAM.exe [ARGS...]   runs it; its exit status is the program's
#   wine.sh --start                 starts one wineserver that stays up, so
#                                   each later run starts in milliseconds
#                                   (and its output pipes close at its end)
#   wine.sh --stop                  stops that wineserver
#   wine.sh --prefix                makes the prefix if there is none yet,
#                                   and runs nothing in it
# VELMORA_WINEPREFIX names another prefix.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
WINEPREFIX=${VELMORA_WINEPREFIX:-$root/build-win/wineprefix}
WINEDEBUG=-all
# No Mono or Gecko: console programs need neither, and Wine would offer to
# download them.
WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
unset DISPLAY WAYLAND_DISPLAY

# Debian puts the 64-bit loader in Wine's library folder; its wine script
# would pick it too, but only after a hint about a missing 32-bit Wine.
loader=/usr/lib/wine/wine64
[ -x "$loader" ] || loader=$(command -v wine64 || command -v wine)
server=/usr/lib/wine/wineserver64
[ -x "$server" ] || server=$(command -v wineserver)
export WINELOADER="$loader" WINESERVER="$server"

# Makes the prefix once; the lock keeps parallel first runs from racing.
make_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '
    [ -f "$WINEPREFIX/system.reg" ] && exit 0
    "$WINELOADER" wineboot --init >/dev/null 2>&1
    "$WINESERVER" -w' || { echo "wine.sh: cannot make $WINEPREFIX" >&2; exit 1; }
}

case "${1:-}" in
  "") echo "usage: wine.sh PROGRAM [ARGS...] | --start | --stop | --prefix" >&2
    exit 2 ;;
  # The first program of a server starts Wine's services, which live as
  # long as it does and keep its descriptors: started here on /dev/null,
  # so that they hold no pipe of a later program's caller open.
  # A server already up for the prefix (an earlier --start) serves as well.
  --start)
    make_prefix
    "$server" -p 2>/dev/null || true
    "$loader" cmd.exe /c exit </dev/null >/dev/null 2>&1 ;;
  # Nothing to stop is no error: the stop may follow a failed start.
  --stop) "$server" -k 2>/dev/null || true ;;
  --prefix) make_prefix ;;
  *) make_prefix; exec "$loader" "$@" ;;
esac
