#!/usr/bin/env bash
# scripts/tidy.sh [build-dir]: runs clang-tidy (.clang-tidy at the root) over
# the library's sources with the compile commands of a build (default: build/,
# configured here when it has none) and fails on any finding.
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
# The Windows bindings (*_windows.cpp) are no part of a Linux build's commands.
(cd "$root" && find kox_lib -name '*.cpp' ! -name '*_windows.cpp' -print0 | sort -z) |
  xargs -0 -n 1 -P "$(nproc)" "$tidy" -p "$dir" --quiet "${extra[@]}" >"$log" 2>&1 || status=$?
# clang-tidy prints "N warnings generated." for what it suppressed itself.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "tidy: findings in kox_lib/ (see above)" >&2
  exit 1
fi
echo "tidy: kox_lib/ is clean"
