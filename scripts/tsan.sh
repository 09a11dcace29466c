#!/usr/bin/env bash
# Builds the loading tests with ThreadSanitizer in build-tsan/ and runs each (the window tests
# under Xvfb), failing on the first report. Usage: scripts/tsan.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
tests=(loading_core_test loading_window_test stop_zoom_window_test hostile_window_test
       decoder_pool_window_test)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-fsanitize=thread \
      -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DQUENBRELL_BUILD_BENCH=OFF > /dev/null
cmake --build build-tsan -j "$jobs" --target "${tests[@]}"
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=1 exitcode=66 report_signal_unsafe=0"
for t in "${tests[@]}"; do
  binary=build-tsan/tests/loading/$t
  if [ "$t" = loading_core_test ]; then
    "$binary" > "build-tsan/$t.log" 2>&1 || { cat "build-tsan/$t.log"; echo "$t failed"; exit 1; }
  else
    tests/with-display.sh "$binary" > "build-tsan/$t.log" 2>&1 || { cat "build-tsan/$t.log"; echo "$t failed"; exit 1; }
  fi
  if grep -q "WARNING: ThreadSanitizer" "build-tsan/$t.log"; then
    cat "build-tsan/$t.log"
    echo "$t: ThreadSanitizer reported"
    exit 1
  fi
  echo "$t: no report"
done
