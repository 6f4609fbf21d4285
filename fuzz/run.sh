#!/usr/bin/env bash
# Runs every fuzz target built in BUILD_DIR for SECONDS each and prints its executions and crashes.
# Usage: fuzz/run.sh BUILD_DIR SECONDS (FUZZ_TARGETS="a b" runs only those)
# New inputs collect in BUILD_DIR/corpus/<target> (the committed seeds stay as they are); a crashing
# input is kept in BUILD_DIR/crashes/<target>/. Exits non-zero when any target crashed.
set -euo pipefail

build="$1"
seconds="$2"
here="$(cd "$(dirname "$0")" && pwd)"
# Outside test vectors, used as extra seeds where the folder is present.
shared="$here/../../shared/testdata/json-parsing"

# UndefinedBehaviorSanitizer prints its stack too, and both stop at the first fault.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The channel target writes and removes store files for every input: in memory where we can.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

failed=0
for target in ${FUZZ_TARGETS:-channel store_file cookie_file minisign zip_unpack release_manifest}; do
  binary="$build/${target}_fuzz"
  [ -x "$binary" ] || continue
  work="$build/corpus/$target"
  crashes="$build/crashes/$target"
  log="$build/logs/$target.log"
  mkdir -p "$work" "$crashes" "$(dirname "$log")"

  seeds=("$here/corpus/$target")
  dict="$here/json.dict"
  case "$target" in
    minisign | zip_unpack) [ -f "$here/$target.dict" ] && dict="$here/$target.dict" ;;
    *) [ -d "$shared" ] && seeds+=("$shared") ;;
  esac
  stamp="$build/logs/$target.start"
  touch "$stamp"

  # -close_fd_mask=1: the host's logger writes every record to standard output as well.
  status=0
  # -max_len: the shared seeds hold 100 kB texts; longer inputs would mostly slow every run down.
  "$binary" -max_total_time="$seconds" -max_len=16384 -timeout=10 -print_final_stats=1 -close_fd_mask=1 \
    -dict="$dict" -artifact_prefix="$crashes/" "$work" "${seeds[@]}" >"$log" 2>&1 || status=$?

  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$executions" ] || executions=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  found=$(find "$crashes" -type f -newer "$stamp" | wc -l)
  printf '%-12s %12s executions  %d crashes\n' "$target" "${executions:-?}" "$found"
  if ((status != 0 || found != 0)); then
    failed=1
    echo "  log: $log"
    find "$crashes" -type f -newer "$stamp" -printf '  input: %p\n'
  fi
done
exit "$failed"
