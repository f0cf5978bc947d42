#!/usr/bin/env bash
# The emulator of the Windows build (CMAKE_CROSSCOMPILING_EMULATOR): runs a
# Windows program under wine in the build directory's own prefix, never in
# the real home's. tests/windows/wine_session.sh prepares the prefix and
# keeps its wineserver running.
set -euo pipefail
build=${KOX_WINE_BUILD:?run the Windows tests through scripts/test_windows.sh}
export WINEPREFIX=$build/wine-prefix HOME=$build/wine-home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no .NET or Gecko installer prompts
exec wine "$@"
