#!/usr/bin/env bash
# hidapi_link_test.sh <libkox_lib.so> <test program>: the shared library
# takes the hidapi functions from the real libhidapi-hidraw; the test program
# has the simulation's definitions of them and does not load the real one.
set -euo pipefail
lib=$1 program=$2
functions="hid_enumerate hid_free_enumeration hid_open_path hid_write hid_read_timeout hid_close"
fail() { echo "$*" >&2; exit 1; }
# Not `grep -q`: under pipefail an early exit of grep may fail ldd/nm with SIGPIPE.
ldd "$lib" | grep 'libhidapi-hidraw\.so' >/dev/null || fail "$lib does not link libhidapi-hidraw"
if ldd "$program" | grep 'libhidapi' >/dev/null; then fail "$program loads the real hidapi"; fi
for f in $functions; do
  nm -D --undefined-only "$lib" | awk '{print $2}' | grep -x "$f" >/dev/null ||
    fail "$lib does not take $f from hidapi"
  nm --defined-only "$program" | awk '$2 == "T" {print $3}' | grep -x "$f" >/dev/null ||
    fail "$program does not define $f"
done
