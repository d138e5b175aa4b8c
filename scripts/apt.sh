# apt-get for scripts/deps.sh and scripts/windows-deps.sh (sourced): waits,
# within a bound, for another program that holds the package manager's
# locks instead of failing at once.

# Seconds to wait for another apt or dpkg to finish, and between the
# tries of apt-get update.
apt_lock_wait=600
apt_retry_every=5

# apt-get waits for the dpkg lock itself when told to.
apt_install() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$apt_lock_wait \
    install -y -q "$@"
}

# apt-get update does not wait for the lists lock: it is tried again while
# its complaint is a lock another program holds.
apt_update() {
  waited=0
  while :; do
    log=$(LC_ALL=C apt-get -o DPkg::Lock::Timeout=$apt_lock_wait update -q 2>&1) &&
      { printf '%s\n' "$log"; return 0; }
    if ! printf '%s\n' "$log" | grep -q 'Could not get lock' ||
      [ $waited -ge $apt_lock_wait ]; then
      printf '%s\n' "$log" >&2
      return 1
    fi
    [ $waited -eq 0 ] && echo "Waiting for another apt-get or dpkg to finish"
    sleep $apt_retry_every
    waited=$((waited + apt_retry_every))
  done
}
