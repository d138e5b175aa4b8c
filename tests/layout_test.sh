#!/bin/sh
# Nothing system-specific above src/platform: no source of src/ outside it,
# and none of tools/, includes a header of one system's own (POSIX's or
# Windows'), nor speaks of one system's quirks by name; those belong
# behind the headers of src/platform/.
set -u
root=$1
failed=0
headers='unistd\.h|strings\.h|fcntl\.h|sys/[a-z_]+\.h|termios\.h|pwd\.h|grp\.h|dirent\.h|getopt\.h|windows\.h|io\.h|direct\.h|winsock2?\.h'
# Fails the test when pattern (grep -E, with flags) matches a source of
# src/ outside src/platform, or of tools/, saying what.
refuse() {
  found=$(cd "$root" && grep -EnH$2 "$1" \
    $(find src tools -name '*.cpp' -o -name '*.h' | grep -v '^src/platform/'))
  if [ -n "$found" ]; then
    echo "$3"
    echo "$found"
    failed=1
  fi
}
refuse "^#include <($headers)>" "" "system headers above src/platform:"
refuse "mingw|_WIN32|__linux" i "one system's quirks above src/platform:"
exit $failed
