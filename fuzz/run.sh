#!/usr/bin/env bash
# Runs every fuzz target built in BUILD_DIR for SECONDS each and prints its executions and crashes,
# then the time the whole run took.
# Usage: fuzz/run.sh BUILD_DIR SECONDS (FUZZ_TARGETS="a b" runs only those; FUZZ_JOBS=N runs N targets
# side by side, one a core by default)
# New inputs collect in BUILD_DIR/corpus/<target> (the committed seeds stay as they are); a crashing
# input is kept in BUILD_DIR/crashes/<target>/. Exits non-zero when any target crashed.
# The page's readers are the target "page": a fuzzer of our own under Vitest (ui/src/fuzz/).
set -euo pipefail

build="$(cd "$1" && pwd)"
seconds="$2"
here="$(cd "$(dirname "$0")" && pwd)"
jobs="${FUZZ_JOBS:-$(nproc)}"
# Outside test vectors, used as extra seeds where the folder is present.
shared="$here/../../shared/testdata/json-parsing"

# UndefinedBehaviorSanitizer prints its stack too, and both stop at the first fault.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}"
# The suppressions match functions by name: the stacks must be symbolized.
symbolizer="$(command -v llvm-symbolizer-16 || true)"
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH="${ASAN_SYMBOLIZER_PATH:-$symbolizer}"
# The channel and archive targets write files: in memory where we can.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

# Writes "<executions> <crashes> <status>" to logs/<target>.result.
run_libfuzzer() {
  local target="$1" binary="$build/${1}_fuzz"
  local work="$build/corpus/$target" crashes="$build/crashes/$target" log="$build/logs/$target.log"
  mkdir -p "$work" "$crashes"
  local seeds=("$here/corpus/$target") dict=(-dict="$here/json.dict")
  case "$target" in
    minisign | zip_unpack) dict=(-dict="$here/$target.dict") ;;
    second_launch) dict=() ;;
    *) [ -d "$shared" ] && seeds+=("$shared") ;;
  esac
  local status=0
  # -max_len: the shared seeds hold 100 kB texts; longer inputs would mostly slow every run down.
  "$binary" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$crashes/" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?

  local executions
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  echo "${executions:-?} $(find "$crashes" -type f -newer "$build/logs/$target.start" | wc -l) $status" \
    >"$build/logs/$target.result"
}

# The page's fuzzer prints "fuzz <reader>: <executions> executions, <crashes> crashes" per reader and
# writes each failing input to BUILD_DIR/crashes/page/.
run_page() {
  local log="$build/logs/page.log" status=0
  (cd "$here/../ui" && QUORVEL_FUZZ_SECONDS="$seconds" QUORVEL_FUZZ_CRASHES="$build/crashes/page" \
    node_modules/.bin/vitest run --silent=false src/fuzz/readers.fuzz.test.ts) >"$log" 2>&1 || status=$?
  local executions crashes
  executions=$(sed -n 's/.*fuzz [^:]*: \([0-9]*\) executions.*/\1/p' "$log" | awk '{n += $1} END {if (NR) print n}')
  crashes=$(sed -n 's/.*executions, \([0-9]*\) crashes.*/\1/p' "$log" | awk '{n += $1} END {if (NR) print n}')
  echo "${executions:-?} ${crashes:-?} $status" >"$build/logs/page.result"
}

run() {
  touch "$build/logs/$1.start"
  if [ "$1" = page ]; then run_page; else run_libfuzzer "$1"; fi
}

targets=()
for target in ${FUZZ_TARGETS:-channel store_file cookie_file minisign zip_unpack release_manifest second_launch page}; do
  if [ "$target" = page ] || [ -x "$build/${target}_fuzz" ]; then targets+=("$target"); fi
done

mkdir -p "$build/logs"
started=$(date +%s)
running=0
for target in "${targets[@]}"; do
  rm -f "$build/logs/$target.result"
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  run "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  read -r executions found status <"$build/logs/$target.result" || { executions='?' found='?' status=1; }
  printf '%-16s %12s executions  %s crashes\n' "$target" "$executions" "$found"
  if [ "$status" != 0 ] || [ "$found" != 0 ]; then
    failed=1
    echo "  log: $build/logs/$target.log"
    find "$build/crashes/$target" -type f -newer "$build/logs/$target.start" -printf '  input: %p\n' 2>/dev/null || true
  fi
done
echo "fuzzing took $(($(date +%s) - started)) s (${#targets[@]} targets, $jobs at a time, ${seconds} s each)"
exit "$failed"
