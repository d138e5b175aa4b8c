#!/bin/sh
# scripts/apt.sh against a stand-in apt-get that finds the lists lock held
# for a number of tries: apt_update waits it out, within its bound, and
# gives up at once on any other failure.
set -u
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# The stand-in: fails with apt's own words while $work/held counts down,
# with another failure when $work/broken exists, else succeeds.
cat >"$work/apt-get" <<'STAND_IN'
#!/bin/sh
d=$(dirname "$0")
echo "$*" >>"$d/calls"
[ -e "$d/broken" ] && { echo "E: The repository is not signed." >&2; exit 100; }
n=$(cat "$d/held")
if [ "$n" -gt 0 ]; then
  echo $((n - 1)) >"$d/held"
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 7 (apt-get)" >&2
  exit 100
fi
echo "Reading package lists..."
STAND_IN
chmod +x "$work/apt-get"

# expect NAME HELD BROKEN WANT_STATUS WANT_CALLS WANT_WAITS: one
# apt_update, whose waits between tries are noted rather than slept (each
# must be apt_retry_every's second).
expect() {
  echo "$2" >"$work/held"
  rm -f "$work/calls" "$work/broken"
  : >"$work/waits"
  [ "$3" = broken ] && touch "$work/broken"
  status=0
  (PATH="$work:$PATH"
    . "$root/scripts/apt.sh"
    sleep() { echo "$*" >>"$work/waits"; }
    apt_retry_every=1
    apt_lock_wait=3
    apt_update) >"$work/out" 2>&1 || status=$?
  calls=$(wc -l <"$work/calls")
  waits=$(wc -l <"$work/waits")
  if [ "$status" -ne "$4" ] || [ "$calls" -ne "$5" ] || [ "$waits" -ne "$6" ] ||
    grep -qvx 1 "$work/waits"; then
    echo "$1: status $status, $calls calls, waits of: $(tr '\n' ' ' <"$work/waits");" \
      "wanted $4, $5 calls and $6 waits of 1"
    cat "$work/out"
    failed=1
  fi
  grep -q "DPkg::Lock::Timeout=" "$work/calls" ||
    { echo "$1: apt-get not told to wait for the dpkg lock"; failed=1; }
}

expect "lock free" 0 ok 0 1 0
expect "lock held for two tries" 2 ok 0 3 2
expect "lock held past the bound" 9 ok 1 4 3
expect "another failure" 0 broken 1 1 0
exit $failed
