#!/usr/bin/env bash
# Runs every fuzz target built in BUILD_DIR for SECONDS each, one after the other, starting from
# the seeds in the tree; what a run adds to its corpus stays in BUILD_DIR/corpus. Fails when a
# target crashes, breaks one of its properties, leaks, or spends over 10 s on one input; the
# input is then kept in BUILD_DIR/findings/<target>/.
#   tests/fuzz/run-fuzz.sh BUILD_DIR SECONDS [TARGET...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(journal exif decode_cost natural_sort)

failed=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$work" "$findings"
  echo "== fuzz_$t for ${seconds}s"
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$here/corpus/$t" >"$build/fuzz_$t.log" 2>&1
  rc=$?
  grep -E '^(stat::number_of_executed_units|stat::new_units_added)|^#[0-9]+.*DONE' \
    "$build/fuzz_$t.log" || true
  if [ $rc -ne 0 ]; then
    failed+=("$t")
    echo "fuzz_$t failed (exit $rc); its log: $build/fuzz_$t.log"
    grep -E 'property does not hold|ERROR|SUMMARY|Test unit written' "$build/fuzz_$t.log" | head -n 8
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}"
  exit 1
fi
