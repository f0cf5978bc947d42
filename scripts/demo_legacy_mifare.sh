#!/usr/bin/env bash
# The legacy interface part of the demo: kox-sim serves a reader with a
# MIFARE Classic 1K card (sector 1 behind its own key A) and an ISO 14443-4
# card in its field; examples/legacy_mifare finds the MIFARE card, opens
# the sector, writes and reads a block, then reads the other card's file by
# APDU, all through the legacy driver's serial session on port index 40.
# Usage: scripts/demo_legacy_mifare.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
kox_sim=$build/sim/server/kox-sim
. "$root/scripts/sim_session.sh"

# The sector key of this run, handed to both sides on their command lines:
# it is test data of a simulated card, not a secret.
key=$(od -An -tx1 -N6 /dev/urandom | tr -d ' \n' | tr a-f A-F)
start_sim --link "$work/reader" \
    --card "mifare=DEADBEEF,type=mifare1k,key-a=1:$key" --present mifare@0 \
    --card "smart=04112233445566,type=iso14443-4a" --present smart@0
echo "== Legacy interface: MIFARE and ISO 14443-4 cards of a simulated reader on $(cat "$work/sim.out")"
KOX_COM41="$work/reader" "$build/examples/legacy_mifare" 40 "$key"
