#!/usr/bin/env bash
# scripts/demo_labels.sh <build-dir>: a legacy application with ISO 15693
# labels. kox-sim serves three labels on a pseudo-terminal; legacy_label
# opens it as serial port index 8 (COM9, which KOX_COM9 points at it), lists
# the labels, reads one and writes a block back.
set -euo pipefail
build=$1
kox_sim=$build/sim/server/kox-sim
. "$(dirname "$0")/sim_session.sh"

start_sim --link "$work/labels" \
    --label shelf=E00401000A0B0C01,dsfid=0x11,afi=0x07,ic=0x5A,lock=1,data=4B4F582D4C4142454C \
    --label box=E00401000A0B0C02,blocks=28,block-size=8 \
    --label tag=E00401000A0B0C03,info=0x04 \
    --present shelf@0 --present box@0 --present tag@0
echo "== Legacy driver: ISO 15693 labels on $(cat "$work/sim.out") (KOX_COM9)"
KOX_COM9="$work/labels" "$build/examples/legacy_label" 8
