#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: a normal
# build, with clang-tidy over the library's sources on its compile commands,
# and the Windows build with its tests under wine (scripts/test_windows.sh);
# then a build under AddressSanitizer and UndefinedBehaviorSanitizer;
# then runs every fuzz target for a short while (clang, libFuzzer) and the
# multi-threaded test under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
if [ -x "$root/scripts/install-test-tools.sh" ]; then "$root/scripts/install-test-tools.sh"; fi

"$root/scripts/build.sh" "$root/build" -DKOX_BUILD_TESTS=ON -DKOX_BUILD_BENCH=ON -DKOX_API_DOCS=ON
(cd "$root/build" && ctest --output-on-failure -j "$(nproc)")
# The library's sources against .clang-tidy, with the compile commands of
# that build.
"$root/scripts/tidy.sh" "$root/build"
# The Windows pass under wine, with kox-sim of the build above.
"$root/scripts/test_windows.sh" "$root/build" "$root/build-windows"

"$root/scripts/build.sh" "$root/build-sanitize" -DKOX_SANITIZE=ON -DKOX_BUILD_TESTS=ON -DKOX_BUILD_BENCH=OFF
cd "$root/build-sanitize"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j "$(nproc)"

# A compiler and a build type a packager may pick: clang, Release, warnings as
# errors, every test once (the sanitizer repeat above is not done again).
cd "$root"
CC=clang CXX=clang++ "$root/scripts/build.sh" "$root/build-clang" -DCMAKE_BUILD_TYPE=Release \
  -DKOX_BUILD_TESTS=ON -DKOX_BUILD_BENCH=OFF
(cd "$root/build-clang" && ctest --output-on-failure -j "$(nproc)")
"$root/scripts/fuzz.sh" "$root/build-fuzz"
"$root/scripts/tsan.sh" "$root/build-tsan"
