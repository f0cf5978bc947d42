#!/usr/bin/env bash
# The USB part of the demo: starts two virtual USB readers (kox-sim --usb),
# then runs examples/reader_demo, unmodified, with the hidapi stand-in
# preloaded: it enumerates the readers with the I/O iterator and runs the
# same command sequence as over the serial line on each.
# Usage: scripts/demo_usb.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
kox_sim=$build/sim/server/kox-sim
. "$root/scripts/sim_session.sh"

# The key of security level 1 (demo.sh hands its own down), environment only.
KOX_DEMO_KEY=${KOX_DEMO_KEY:-$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')}
export KOX_SIM_SEC_KEY1=$KOX_DEMO_KEY KOX_DEMO_KEY

# Two readers: one with numbered reports, one with a single report (product
# ids 40000..40999).
start_reader() { # serial product-id product-string card
  start_usb_sim "$1" --usb-product-id "$2" --usb-product "$3" --secure \
    --card "$4=04A1B2C3D4E5F6,message=Card-at-$1" --present "$4@1500+2000"
}
start_reader 912345678 1000 "kox demo desk reader" desk
start_reader 40000001 40000 "kox demo gate reader" gate

echo "== USB readers: two virtual readers of kox-sim --usb, found through LD_PRELOAD=libkox_hidsim_preload.so"
# Logged like the serial run: one traffic log per reader under the build tree.
KOX_LOGS=enabled LD_PRELOAD="$build/sim/hidsim/libkox_hidsim_preload.so" "$build/examples/reader_demo" usb 10 "$build/logs/"
