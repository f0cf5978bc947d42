#!/usr/bin/env bash
# scripts/fuzz.sh [build-dir] [seconds]: builds every fuzz target with clang
# and libFuzzer, the library instrumented for coverage, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each one over its corpus for `seconds`
# (default KOX_FUZZ_SECONDS, else 20) seconds, as many at once as there are
# cores. The same build links every shared library, module and C example
# under clang's sanitizers, which CI checks no other way.
# New inputs go to a scratch directory, never into the tree; a crash stops
# the script with the input saved in the build directory.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-fuzz}
# The targets run from other directories: name the build by its whole path.
mkdir -p "$dir" && dir=$(cd "$dir" && pwd)
seconds=${2:-${KOX_FUZZ_SECONDS:-20}}
cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)

CC=$cc CXX=$cxx cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOX_WERROR=ON -DKOX_FUZZ=ON \
  -DKOX_BUILD_TESTS=OFF -DKOX_BUILD_BENCH=OFF >/dev/null
targets=()
for source in "$root"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$source" .cpp)"); done
# The shared libraries, the PC/SC modules and the C examples too: they must
# link when instrumented (those this configuration has).
available=$(cmake --build "$dir" --target help)
links=()
for target in kox_lib kox_driver kox_card ifdkox ifdkox_serial reader_demo stack_roundtrip; do
  if grep -qx "\.\.\. $target" <<<"$available"; then links+=("$target"); fi
done
cmake --build "$dir" -j "$(nproc)" --target "${links[@]}" "${targets[@]}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
run() {
  local target=$1
  mkdir -p "$scratch/$target"
  if ! (cd "$dir" && "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$scratch/$target" "$root/fuzz/corpus/$target") \
        >"$scratch/$target.log" 2>&1; then
    tail -n 60 "$scratch/$target.log"
    echo "fuzz: $target failed; the input is in $dir" >&2
    return 1
  fi
  echo "fuzz: $target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/$target.log" |
    grep -o '[0-9]*$') runs in ${seconds}s, no failure"
}
export -f run
export dir root scratch seconds
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run {}'
