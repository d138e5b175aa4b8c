#!/bin/sh
# The manual pages in $1 (English) and $1/zh_CN (Simplified Chinese):
# mandoc, groff and man render each one without a single warning, at
# narrow, usual and wide terminals, man-db can read its NAME line for
# whatis, and the two languages of a page list the same sections, options,
# files, variables and exit statuses in the same order.
set -u
dir=$1
failed=0

# Fails the test with the output of a check that should have been silent.
silent() {
  out=$("$@" 2>&1)
  [ -z "$out" ] && return
  printf '%s\n%s\n' "$*" "$out"
  failed=1
}

# What man says while it renders page $2 for a terminal $1 columns wide.
man_warnings() {
  MANWIDTH=$1 man --warnings=all -E UTF-8 -l "$2" 2>&1 >/dev/null
}

# The section headings and the tag of every tagged paragraph: what both
# languages share word for word.
skeleton() {
  awk '/^\.SH/ { print "SH"; next }
       tag { print; tag = 0 }
       /^\.TP/ { tag = 1 }' "$1"
}

for page in "$dir"/*.1 "$dir"/zh_CN/*.1; do
  silent mandoc -T lint -W warning "$page"
  silent groff -k -ww -man -Tutf8 -z "$page"
  for width in 50 80 132; do
    silent man_warnings $width "$page"
  done
  lexgrog "$page" >/dev/null || { echo "no whatis line: $page"; failed=1; }
done

for page in "$dir"/*.1; do
  zh="$dir/zh_CN/${page##*/}"
  [ -f "$zh" ] || { echo "no Chinese page for $page"; failed=1; continue; }
  skeleton "$page" >"$page.skeleton"
  skeleton "$zh" >"$zh.skeleton"
  diff -u "$page.skeleton" "$zh.skeleton" || failed=1
done
exit $failed
