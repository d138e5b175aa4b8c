#!/bin/sh
# Runs each fuzz target of build dir $1:
#   fuzz.sh BUILD SECONDS   explores for SECONDS each, starting from the
#                           seed corpus in fuzz/corpus/<target>/; new inputs
#                           go to BUILD/corpus/, so the checked-in corpus
#                           only grows by hand.
#   fuzz.sh BUILD --runs N [TARGET...]
#                           replays the seed corpus and fuzz/regressions/,
#                           then tries N inputs from a fixed seed, keeping
#                           none: the same outcome for the same sources.
# Both targets, loader and dialogue, unless TARGETs name some.
# A crash, a hang (-timeout), a leak or a sanitizer report fails the run;
# the input is then kept in BUILD/artifacts/ and belongs in
# fuzz/regressions/<target>/ and the corpus.
set -eu
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
# Room for a full table of 1000 records and for an answer longer than the
# console's line.
max_len=131072
status=0

# Runs the target with the options every run shares, then "$@"; without
# address randomization (setarch -R), so that the same seed makes the same
# inputs. Leak detection stays on: the entries free what each input made,
# so libFuzzer only runs an input again to look for a leak when one leaked.
# (ASAN_OPTIONS=malloc_context_size below 2 would save a quarter of a run
# but hides leaks from LeakSanitizer.)
fuzz() {
  setarch -R "$build/${target}_fuzzer" -timeout=10 -rss_limit_mb=2048 \
    -max_len=$max_len -print_final_stats=1 -dict="$root/fuzz/$target.dict" \
    -artifact_prefix="$artifacts/" "$@" >"$build/$target.log" 2>&1
}

# One target's run, as the arguments ask.
run_target() {
  if [ "$mode" = --runs ]; then
    # libFuzzer writes what it finds to its first corpus folder: a fresh one.
    work="$build/smoke/$target"
    rm -rf "$work"
    mkdir -p "$work"
    echo "== $target: $amount inputs from seed 1"
    # Rereading the corpus folder on a timer (-reload) would let the clock
    # choose the inputs.
    fuzz -seed=1 -runs="$amount" -reload=0 "$work" "$root/fuzz/corpus/$target" \
      "$root/fuzz/regressions/$target"
  else
    work="$build/corpus/$target"
    mkdir -p "$work"
    echo "== $target: ${mode}s"
    fuzz -max_total_time="$mode" "$work" "$root/fuzz/corpus/$target"
  fi
}

mode=$2
amount=
[ "$mode" = --runs ] && amount=$3 && shift
shift 2
targets=${*:-loader dialogue}
for target in $targets; do
  artifacts="$build/artifacts/$target"
  mkdir -p "$artifacts"
  if ! run_target; then
    tail -n 40 "$build/$target.log"
    echo "$target failed; keep the input:" >&2
    ls "$artifacts" >&2
    echo "cp $artifacts/<file> fuzz/regressions/$target/ and fuzz/corpus/$target/" >&2
    status=1
  else
    grep -E '^(Done|stat::number_of_executed_units|stat::average_exec_per_sec)' \
      "$build/$target.log"
  fi
done
exit $status
