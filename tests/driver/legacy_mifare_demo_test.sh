#!/usr/bin/env bash
# scripts/demo_legacy_mifare.sh must find the MIFARE card, write and read
# back its block, and read the ISO 14443-4 card's file. Its commands have
# timeouts of 50 to 100 ms: a run in which the reader did not answer in time
# (a loaded machine) is run again, up to five times.
set -uo pipefail
root=$1 build=$2
for run in 1 2 3 4 5; do
    out=$("$root/scripts/demo_legacy_mifare.sh" "$build" 2>&1)
    rc=$?
    echo "$out"
    grep -q 'did not respond within' <<<"$out" && [ "$run" -lt 5 ] && continue
    break
done
set -e
[ "$rc" -eq 0 ]
grep -q 'MIFARE card DEADBEEF (ATQA 0004, SAK 08)' <<<"$out"
grep -q 'read block 4 before authenticating: refused (reader status 0x100A)' <<<"$out"
grep -q 'block 5: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF' <<<"$out"
grep -q 'file 1: "KOX demo file"' <<<"$out"
grep -q 'legacy MIFARE demo: done' <<<"$out"
