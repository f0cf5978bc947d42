#!/usr/bin/env bash
# exports_test.sh <libkoxdriver.so> <exports.txt>: the library's defined
# dynamic symbols are exactly the listed names.
set -euo pipefail
lib=$1 list=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | LC_ALL=C sort)
expected=$(grep -v '^\s*$' "$list" | LC_ALL=C sort)
if [ "$actual" != "$expected" ]; then
    echo "exported symbols differ from $list (< library, > list):" >&2
    diff <(echo "$actual") <(echo "$expected") >&2 || true
    exit 1
fi
# The list itself is kept sorted, so that every owner can append in place.
LC_ALL=C sort -c "$list"
