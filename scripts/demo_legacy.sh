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
kox_sim=$build/sim/server/kox-sim
. "$root/scripts/sim_session.sh"

# The key of security level 1 (demo.sh hands its own down), environment only.
KOX_DEMO_KEY=${KOX_DEMO_KEY:-$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')}
export KOX_SIM_SEC_KEY1=$KOX_DEMO_KEY KOX_DEMO_KEY
card=(--secure --card legacy=04C0FFEE123456,message=Card-04C0FFEE123456 --present legacy@1500+2000)

start_sim --link "$work/reader" "${card[@]}"
echo "== Legacy driver, serial: KOX_COM1=$work/reader (kox-sim on $(cat "$work/sim.out"))"
KOX_COM1=$work/reader "$build/examples/legacy_demo" serial 0 10

start_usb_sim 55501234 "${card[@]}"
echo "== Legacy driver, USB: kox-sim --usb 55501234 through LD_PRELOAD=libkox_hidsim_preload.so"
LD_PRELOAD="$build/sim/hidsim/libkox_hidsim_preload.so" "$build/examples/legacy_demo" usb 55501234 10
