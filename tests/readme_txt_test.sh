#!/bin/sh
# The Windows zip's README.txt as Notepad on any Windows opens it: UTF-8
# text with a byte order mark, every line ended by CRLF.
#   readme_txt_test.sh CHECKOUT
set -u
f=$1/dist/windows/README.txt
failed=0
if [ "$(head -c 3 "$f" | od -An -tx1 | tr -d ' ')" != efbbbf ]; then
  echo "$f does not begin with UTF-8's byte order mark" >&2
  failed=1
fi
if ! iconv -f UTF-8 -t UTF-8 "$f" >/dev/null 2>&1; then
  echo "$f is not UTF-8" >&2
  failed=1
fi
cr=$(printf '\r')
bare=$(grep -c -v "$cr\$" "$f")
if [ "$bare" -ne 0 ]; then
  echo "$f has $bare lines without CRLF, the first:" >&2
  grep -n -v "$cr\$" "$f" | head -n 1 >&2
  failed=1
fi
exit $failed
