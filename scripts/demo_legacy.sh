#!/usr/bin/env bash
# The legacy part of the demo: examples/legacy_demo, a program of the legacy
# driver interface, against kox-sim over a serial line (its pseudo-terminal
# reached through KOX_COM1, so the program opens port index 0 unchanged) and
# as a virtual USB reader (the hidapi stand-in preloaded). Each reader shows a
# card 1.5 s after it starts, for 2 s.
# Usage: scripts/demo_legacy.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}

work=$(mktemp -d)
KOX_SIM_USB_DIR=$work/usb
mkdir -m 700 "$KOX_SIM_USB_DIR"
export KOX_SIM_USB_DIR
# The key of security level 1 (demo.sh hands its own down), environment only.
KOX_DEMO_KEY=${KOX_DEMO_KEY:-$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')}
export KOX_DEMO_KEY
sim_pids=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

card="--card legacy=04C0FFEE123456,message=Card-04C0FFEE123456 --present legacy@1500+2000"

# shellcheck disable=SC2086
KOX_SIM_SEC_KEY1=$KOX_DEMO_KEY "$build/sim/server/kox-sim" --link "$work/reader" --secure $card \
  >"$work/sim.out" &
sim_pids+=($!)
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
[ -s "$work/sim.out" ] || { echo "kox-sim did not start" >&2; exit 1; }
echo "== Legacy driver, serial: KOX_COM1=$work/reader (kox-sim on $(cat "$work/sim.out"))"
KOX_COM1=$work/reader "$build/examples/legacy_demo" serial 0 10

# shellcheck disable=SC2086
KOX_SIM_SEC_KEY1=$KOX_DEMO_KEY "$build/sim/server/kox-sim" --usb 55501234 --secure $card >/dev/null &
sim_pids+=($!)
for _ in $(seq 100); do [ -S "$KOX_SIM_USB_DIR/55501234.sock" ] && break; sleep 0.05; done
[ -S "$KOX_SIM_USB_DIR/55501234.sock" ] || { echo "kox-sim --usb did not start" >&2; exit 1; }
echo "== Legacy driver, USB: kox-sim --usb 55501234 through LD_PRELOAD=libkox_hidsim_preload.so"
LD_PRELOAD="$build/sim/hidsim/libkox_hidsim_preload.so" "$build/examples/legacy_demo" usb 55501234 10
