#!/usr/bin/env bash
# The Windows path's command rate against a bare WriteFile/ReadFile loop on
# the same COM port and the same simulated reader, under wine (see
# bench/windows/serial_rate.cpp). Uses the builds of scripts/test_windows.sh.
# Usage: scripts/bench_windows.sh [linux-build-dir] [windows-build-dir] [ROUNDS [COMMANDS]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:-$root/build}" && pwd)
win_build=$(cd "${2:-$root/build-windows}" && pwd)
kox_sim=$linux_build/sim/server/kox-sim
cmake --build "$win_build" -j "$(nproc)" --target serial_rate >/dev/null
. "$root/tests/windows/wine_session.sh"
sim_on_com 1
restart_with_ports
# The command path itself: no traffic log.
KOX_LOGS=disabled win serial_rate.exe COM1 "${3:-15}" "${4:-300}"
