#!/usr/bin/env bash
# dll_exports_test.sh <dll> --exactly <list> | --prefix <prefix>: the DLL's
# exported names are exactly those of the list (the legacy driver: its .def
# file), or all begin with the prefix (nothing of the runtimes leaks out).
set -euo pipefail
dll=$1 mode=$2 arg=$3
names=$(x86_64-w64-mingw32-objdump -p "$dll" |
        sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^\s*\[ *[0-9]*\] //p' |
        LC_ALL=C sort)
[ -n "$names" ] || { echo "$dll exports nothing" >&2; exit 1; }
case $mode in
--exactly)
    expected=$(grep -v '^\s*$' "$arg" | LC_ALL=C sort)
    if [ "$names" != "$expected" ]; then
        echo "exports of $dll differ from $arg (< DLL, > list):" >&2
        diff <(echo "$names") <(echo "$expected") >&2 || true
        exit 1
    fi ;;
--prefix)
    others=$(grep -v "^$arg" <<<"$names" || true)
    [ -z "$others" ] || { echo "$dll exports names without $arg:" >&2; echo "$others" >&2; exit 1; } ;;
esac
