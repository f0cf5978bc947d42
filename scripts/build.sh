#!/usr/bin/env bash
# scripts/build.sh <build-dir> [cmake options...]: configures and builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift
# Developers and CI build with warnings as errors (KOX_WERROR); later options
# override the defaults.
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOX_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
