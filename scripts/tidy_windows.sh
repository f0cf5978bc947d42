#!/usr/bin/env bash
# scripts/tidy_windows.sh <windows-build-dir>: clang-tidy (.clang-tidy at the
# root, bench/'s for the benchmark, tests/'s for the tests) over the Windows
# bindings (kox_lib/**/*_windows.cpp), their tests (tests/windows/*_windows.cpp)
# and the Windows benchmark (bench/windows/) with the compile
# commands of the mingw-w64 build, turned into clang's: the mingw target and
# GCC's C++ headers for it, without the one GCC-only flag. Fails on any finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(cd "$1" && pwd)
tidy=${CLANG_TIDY:-clang-tidy-14}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc_include=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")/include/c++
/usr/bin/python3 - "$dir/compile_commands.json" "$work/compile_commands.json" "$gcc_include" <<'PY'
import json, sys
source, target, cxx = sys.argv[1:]
clang = ('clang++ --target=x86_64-w64-mingw32 -isystem {0} -isystem {0}/x86_64-w64-mingw32 '
         '-isystem /usr/share/mingw-w64/include ').format(cxx)
commands = []
for c in json.load(open(source)):
    if (c['file'].endswith('_windows.cpp') and ('/kox_lib/' in c['file'] or
                                                '/tests/windows/' in c['file'])) \
            or '/bench/windows/' in c['file']:
        compiler, rest = c['command'].split(' ', 1)
        c['command'] = clang + rest.replace('-fno-keep-inline-dllexport', '')
        commands.append(c)
json.dump(commands, open(target, 'w'))
PY
extra=(--extra-arg=-Wno-ignored-optimization-argument --extra-arg=-Wno-unknown-warning-option
       --extra-arg=-Wno-unused-command-line-argument)
log=$work/tidy.log
status=0
# The tests and the benchmark only when the build has them (KOX_BUILD_TESTS,
# KOX_BUILD_BENCH).
(cd "$root" && {
  find kox_lib -name '*_windows.cpp' -print0
  for f in $(find tests/windows -name '*_windows.cpp'; find bench/windows -name '*.cpp'); do
    if grep -q "\"file\": \"$root/$f\"" "$work/compile_commands.json"; then printf '%s\0' "$f"; fi
  done
} | sort -z) |
  xargs -0 -n 1 -P "$(nproc)" "$tidy" -p "$work" --quiet "${extra[@]}" >"$log" 2>&1 || status=$?
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$log" || true
if [ "$status" -ne 0 ]; then
  echo "tidy: findings in the Windows bindings, their tests or the benchmark (see above)" >&2
  exit 1
fi
echo "tidy: the Windows bindings, their tests and the benchmark are clean"
