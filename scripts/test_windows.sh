#!/usr/bin/env bash
# The Windows pass: cross-builds the library, the driver DLL, koxctl, the
# examples and the Windows tests with mingw-w64, runs the tests under wine
# through CTest with simulated readers on COM ports, then the end-to-end
# test of the programs. kox-sim comes from the Linux build.
# Usage: scripts/test_windows.sh [linux-build-dir] [windows-build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
linux_build=$(cd "${1:-$root/build}" && pwd)
win_build=${2:-$root/build-windows}
mkdir -p "$win_build"
win_build=$(cd "$win_build" && pwd) # wine takes its prefix as an absolute path
kox_sim=$linux_build/sim/server/kox-sim
[ -x "$kox_sim" ] || { echo "no kox-sim in $linux_build: build Linux first" >&2; exit 1; }

cmake -S "$root" -B "$win_build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKOX_WERROR=ON -DKOX_BUILD_TESTS=ON >/dev/null
cmake --build "$win_build" -j "$(nproc)"
# The Windows bindings against .clang-tidy, with that build's commands.
"$root/scripts/tidy_windows.sh" "$win_build"

. "$root/tests/windows/wine_session.sh"
# COM1 a reader with the secure channel's key and a card from 1.5 s on,
# COM2 a reader that never answers, COM3 one whose answers break off.
KOX_SIM_SEC_KEY1=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
export KOX_SIM_SEC_KEY1
sim_on_com 1 --secure --card legacy=04C0FFEE123456,message=Card-04C0FFEE123456 \
  --present legacy@1500
sim_on_com 2 --fault drop,times=all
sim_on_com 3 --fault truncate=5,times=all
restart_with_ports

(cd "$win_build" && KOX_WINE_COM_SIM=1 ctest --output-on-failure -j "$(nproc)")
. "$root/tests/windows/end_to_end.sh"

echo "== the zip for Windows users"
(cd "$win_build" && cpack -G ZIP >/dev/null)
zip=$win_build/kox-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build/CMakeCache.txt")-windows-x64.zip
listing=$(/usr/bin/python3 -m zipfile -l "$zip")
for part in bin/kox_lib.dll bin/koxdriver.dll bin/koxctl.exe lib/kox_lib.dll.a lib/koxdriver.dll.a \
            lib/koxdriver.def include/kox/kox_lib.h include/kox/kox_driver.h \
            examples/legacy_demo.exe README.txt; do
    grep -q "windows-x64/$part " <<<"$listing" || { echo "the zip lacks $part" >&2; exit 1; }
done
echo "Windows pass: all tests passed under wine; $(basename "$zip")"
