#!/bin/sh
# Nothing system-specific above src/platform: no source of src/ outside it,
# and none of tools/, includes a header of one system's own (POSIX's or
# Windows'), nor speaks of one system's quirks by name; those belong
# behind the headers of src/platform/.
set -u
root=$1
failed=0
headers='unistd\.h|strings\.h|fcntl\.h|sys/[a-z_]+\.h|termios\.h|pwd\.h|grp\.h|dirent\.h|getopt\.h|windows\.h|io\.h|direct\.h|winsock2?\.h'
found=$(cd "$root" && grep -EnH "^#include <($headers)>" \
  $(find src tools -name '*.cpp' -o -name '*.h' | grep -v '^src/platform/'))
if [ -n "$found" ]; then
  echo "system headers above src/platform:"
  echo "$found"
  failed=1
fi
found=$(cd "$root" && grep -EnHi "mingw|_WIN32|__linux" \
  $(find src tools -name '*.cpp' -o -name '*.h' | grep -v '^src/platform/'))
if [ -n "$found" ]; then
  echo "one system's quirks above src/platform:"
  echo "$found"
  failed=1
fi
exit $failed
