#!/bin/sh
# Runs each fuzz target of build dir $1 for $2 seconds, starting from the
# seed corpus in fuzz/corpus/<target>/. New inputs go to $1/corpus/, so the
# checked-in corpus only grows by hand. A crash, a hang (-timeout), a leak
# or a sanitizer report fails the run; the input is then kept in
# $1/artifacts/ and belongs in fuzz/regressions/<target>/ and the corpus.
set -eu
build=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
status=0
for target in loader dialogue; do
  work="$build/corpus/$target"
  artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  echo "== $target: ${seconds}s"
  if ! "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 \
      -dict="$root/fuzz/$target.dict" -artifact_prefix="$artifacts/" \
      "$work" "$root/fuzz/corpus/$target" >"$build/$target.log" 2>&1; then
    tail -n 40 "$build/$target.log"
    echo "$target failed; keep the input:" >&2
    ls "$artifacts" >&2
    echo "cp $artifacts/<file> fuzz/regressions/$target/ and fuzz/corpus/$target/" >&2
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units)' "$build/$target.log"
  fi
done
exit $status
