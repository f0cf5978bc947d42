#!/usr/bin/env bash
# scripts/tidy.sh [build-dir]: runs clang-tidy (.clang-tidy at the root, and
# the folders' own that add to it) over the C++ sources of the library, the
# legacy driver, the PC/SC handler, the simulator, the card library, the
# MQTT gateway, the benchmarks, the fuzz targets and the tests with the
# compile commands of a build (default: build/, configured here when it has
# none) and fails on any finding. The benchmarks and the tests are in a
# build's commands only when it builds them (KOX_BUILD_BENCH, on by default,
# and KOX_BUILD_TESTS, both on in CI's build/); the fuzz targets are in every
# build's (without KOX_FUZZ they link a replay driver).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build}
tidy=${CLANG_TIDY:-clang-tidy-14}

if [ ! -f "$dir/compile_commands.json" ]; then
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    >/dev/null
fi

# The compile commands may be GCC's: clang ignores its LTO flags and warning
# options it does not know quietly.
extra=(--extra-arg=-Wno-ignored-optimization-argument --extra-arg=-Wno-unknown-warning-option)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
folders=(kox_lib driver pcsc sim card koxd bench fuzz tests)
# Only the sources of the build's compile commands: not the Windows bindings
# (*_windows.cpp) or bench/windows/ in a Linux build (scripts/tidy_windows.sh
# checks both), not a folder the build did not configure (pcsc without
# pcsc-lite). A last file that is left out must not fail the list (pipefail).
(cd "$root" && for f in $(find "${folders[@]}" -name '*.cpp' | sort); do
  if grep -q "\"file\": \"$root/$f\"" "$dir/compile_commands.json"; then printf '%s\0' "$f"; fi
done) |
  xargs -0 -n 1 -P "$(nproc)" "$tidy" -p "$dir" --quiet "${extra[@]}" >"$log" 2>&1 || status=$?
# clang-tidy prints "N warnings generated." for what it suppressed itself.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "tidy: findings in ${folders[*]} (see above)" >&2
  exit 1
fi
echo "tidy: ${folders[*]} are clean"
