#!/usr/bin/env bash
# scripts/tsan.sh [build-dir]: builds the multi-threaded test under
# ThreadSanitizer (the library's objects instrumented too) and runs it; any
# data race fails it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-tsan}
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOX_WERROR=ON -DKOX_TSAN=ON \
  -DKOX_BUILD_TESTS=ON -DKOX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target threads_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/threads/tsan.supp" "$dir/tests/threads/threads_tests"
