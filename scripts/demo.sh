#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DKOX_BUILD_TESTS=OFF -DKOX_BUILD_BENCH=OFF
"$root/build/examples/stack_roundtrip"
