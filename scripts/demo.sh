#!/usr/bin/env bash
# Installs what is missing, builds, then starts the simulated reader on a
# pseudo-terminal and runs the example program against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
echo "Building (log: build/demo-build.log) ..."
if ! "$root/scripts/build.sh" "$root/build" -DKOX_BUILD_TESTS=OFF -DKOX_BUILD_BENCH=OFF \
    >"$root/build-demo.log" 2>&1; then
    tail -n 40 "$root/build-demo.log" >&2
    exit 1
fi
mv "$root/build-demo.log" "$root/build/demo-build.log"

kox_sim=$root/build/sim/server/kox-sim
. "$root/scripts/sim_session.sh"

# A fresh key of security level 1 for this run. The simulated readers and the
# demo take it from their environment only, so it never shows in the process
# list and no key is built into either program.
KOX_DEMO_KEY=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
export KOX_DEMO_KEY

# One card, presented 1.5 s after the start and taken away 2 s later.
KOX_SIM_SEC_KEY1=$KOX_DEMO_KEY start_sim --link "$work/reader" --secure \
    --card demo=04A1B2C3D4E5F6,message=Card-04A1B2C3D4E5F6 --present demo@1500+2000
echo "== Serial reader: kox-sim serves a simulated reader on $(cat "$work/sim.out") (linked as $work/reader)"
# The demo's traffic log goes under the build tree; its path is printed last.
KOX_LOGS=enabled "$root/build/examples/reader_demo" "$work/reader" 10 "$root/build/logs/"
"$root/scripts/demo_labels.sh" "$root/build"
"$root/scripts/demo_usb.sh" "$root/build"
"$root/scripts/demo_legacy.sh" "$root/build"
"$root/scripts/demo_legacy_mifare.sh" "$root/build"
"$root/scripts/demo_koxd.sh" "$root/build"
