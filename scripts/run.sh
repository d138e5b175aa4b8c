#!/bin/sh
# make run, in the data folder: sets the access password first whenever
# velmora would refuse the settings, then starts velmora:
#   run.sh BUILD_DIR
# At a terminal a password that was mistyped (or refused) is asked for
# again, up to three times in all; input from elsewhere has one try, so
# that its end is not met three times.
set -u
bin=$1
tries=1
[ -t 0 ] && tries=3
if ! "$bin/velmora-passwd" --check; then
  while :; do
    "$bin/velmora-passwd" && break
    tries=$((tries - 1))
    [ $tries -gt 0 ] || exit 1
  done
fi
exec "$bin/velmora"
