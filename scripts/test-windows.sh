#!/bin/sh
# Tests the Windows build under Wine, with one wineserver kept up for the
# whole run (each start then takes milliseconds) and stopped at the end,
# whatever the outcome:
#   test-windows.sh [WIN_BUILD [HOST_BUILD]]
# WIN_BUILD (build-win) holds the .exe files and the Windows build's own
# tests; HOST_BUILD (build-test, make test's) is a Linux build of the
# end-to-end tests, which drive the .exe files through pipes. Every part runs; the
# status is 1 when any failed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
win=$(cd "${1:-$root/build-win}" && pwd)
host=$(cd "${2:-$root/build-test}" && pwd)
# As many tests at once as make's JOBS, or as there are processors.
jobs=${VELMORA_TEST_JOBS:-$(nproc 2>/dev/null || echo 2)}
failed=""

# An .exe that imports more than these DLLs was not linked statically
# (a libstdc++ or libgcc DLL would be missing on Windows); velmora-passwd
# needs bcrypt.dll for the random bytes of its salts, the files' rights
# are advapi32.dll's and a file's number within its volume ntdll.dll's,
# DLLs of every Windows.
check_imports() {
  for exe in velmora velmora-passwd velmora-export velmora-import; do
    [ -f "$win/$exe.exe" ] || { echo "$win/$exe.exe is missing" >&2; return 1; }
    dlls=$(x86_64-w64-mingw32-objdump -p "$win/$exe.exe" |
      sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]')
    for dll in $dlls; do
      case $dll in
        kernel32.dll | msvcrt.dll | bcrypt.dll | advapi32.dll | ntdll.dll) ;;
        *) echo "$exe.exe imports $dll" >&2; return 1 ;;
      esac
    done
    if [ $exe = velmora-passwd ] && ! echo "$dlls" | grep -qx bcrypt.dll; then
      echo "velmora-passwd.exe does not import bcrypt.dll" >&2
      return 1
    fi
  done
  echo "The .exe files import only system DLLs"
}

sh "$root/scripts/wine.sh" --start
screen=""
trap '[ -z "$screen" ] || kill "$screen" 2>/dev/null || true
  sh "$root/scripts/wine.sh" --stop' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

check_imports || failed="$failed imports"
ctest --test-dir "$win" --output-on-failure -j "$jobs" ||
  failed="$failed windows-tests"
# The screen test, which waits for Wine's consoles most of its time, runs
# beside the end-to-end tests; its report follows theirs.
sh "$root/tests/windows/screen_test.sh" "$win" >"$win/screen_test.log" 2>&1 &
screen=$!
# The shell tests are about the Linux package, manual pages and apt, and the
# fuzz replay runs in-process: none reaches the .exe files. An end-to-end
# test under Wine spends most of its time waiting for the wineserver's
# answers (two at once kept two processors only half busy), so twice as
# many run at once as the jobs.
VELMORA_TEST_TARGET=windows VELMORA_WIN_BIN_DIR="$win" \
  ctest --test-dir "$host" --output-on-failure -j $((jobs * 2)) --timeout 120 \
  -E '^(apt_test|layout_test|manpages_test|package_test|fuzz_regression_test)$' ||
  failed="$failed end-to-end"
status=0
wait "$screen" || status=$?
screen=""
cat "$win/screen_test.log"
# 77: skipped, with the reason already shown.
[ $status -eq 0 ] || [ $status -eq 77 ] || failed="$failed screen"

if [ -n "$failed" ]; then
  echo "test-windows: failed:$failed" >&2
  exit 1
fi
echo "test-windows: all passed"
