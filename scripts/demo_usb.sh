#!/usr/bin/env bash
# The USB part of the demo: starts two virtual USB readers (kox-sim --usb),
# then runs examples/reader_demo, unmodified, with the hidapi stand-in
# preloaded: it enumerates the readers with the I/O iterator and runs the
# same command sequence as over the serial line on each.
# Usage: scripts/demo_usb.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

KOX_SIM_USB_DIR=$(mktemp -d)
export KOX_SIM_USB_DIR
sim_pids=()
# The key of security level 1 (demo.sh hands its own down), environment only.
KOX_DEMO_KEY=${KOX_DEMO_KEY:-$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')}
export KOX_DEMO_KEY
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$KOX_SIM_USB_DIR"
}
trap cleanup EXIT

# Two readers: one with numbered reports, one with a single report (product
# ids 40000..40999).
start_reader() { # serial product-id product-string card
  KOX_SIM_SEC_KEY1=$KOX_DEMO_KEY "$build/sim/server/kox-sim" --usb "$1" --usb-product-id "$2" \
    --usb-product "$3" --secure --card "$4=04A1B2C3D4E5F6,message=Card-at-$1" --present "$4@1500+2000" >/dev/null &
  sim_pids+=($!)
  for _ in $(seq 100); do [ -S "$KOX_SIM_USB_DIR/$1.sock" ] && return; sleep 0.05; done
  echo "kox-sim --usb $1 did not start" >&2
  exit 1
}
start_reader 912345678 1000 "kox demo desk reader" desk
start_reader 40000001 40000 "kox demo gate reader" gate

echo "== USB readers: two virtual readers of kox-sim --usb, found through LD_PRELOAD=libkox_hidsim_preload.so"
# Logged like the serial run: one traffic log per reader under the build tree.
KOX_LOGS=enabled LD_PRELOAD="$build/sim/hidsim/libkox_hidsim_preload.so" "$build/examples/reader_demo" usb 10 "$build/logs/"
