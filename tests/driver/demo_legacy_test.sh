#!/usr/bin/env bash
# demo_legacy_test.sh <source-dir> <build-dir>: the legacy demo, serial and
# USB, reads the card and talks through a crypto session on both.
set -euo pipefail
out=$("$1/scripts/demo_legacy.sh" "$2" 2>&1) || { echo "$out"; exit 1; }
echo "$out"
count() { grep -c -- "$1" <<<"$out" || true; }
[ "$(count 'serial number 04C0FFEE123456')" -eq 2 ]
[ "$(count 'kox_open_crypto_session  -> 0 ')" -eq 2 ]
[ "$(count 'reader status 0x0003 The configuration value specified was not found in the reader!')" -eq 2 ]
