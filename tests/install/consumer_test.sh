#!/usr/bin/env bash
# consumer_test.sh <build-dir> <prefix> <consumer.c>
# Installs the whole build into <prefix> as the README does and checks that
# nothing was written outside it; moves the installed tree elsewhere (it must
# be relocatable); from there runs the installed programs and a consumer of
# every library: C with pkg-config (kox_lib, koxdriver, kox_card), the CMake
# package (kox_lib::kox_lib, kox_driver, kox_card; no library path), the PC/SC
# handler loaded by its path as pcscd does, and the Python package; then
# uninstalls and checks that nothing is left.
set -euo pipefail
build=$1 prefix=$2 source=$3
here=$(cd "$(dirname "$0")" && pwd)
moved=$prefix-moved work=$prefix-work
rm -rf "$prefix" "$moved" "$work"
mkdir -p "$work"
fail() { echo "$*" >&2; exit 1; }

# The system directories an install could reach beside the prefix: pcscd's
# driver directory and reader.conf.d, udev's rules. Compared before and
# after, under the lock the Debian package test holds while it installs.
outside=(/etc/udev/rules.d /usr/lib/udev/rules.d /lib/udev/rules.d /etc/reader.conf.d
         /usr/lib/pcsc/drivers)
for variable in usbdropdir serialconfdir; do
  dir=$(pkg-config --variable=$variable libpcsclite 2>/dev/null || true)
  [ -n "$dir" ] && outside+=("$dir")
done
snapshot() {
  for dir in "${outside[@]}"; do
    [ -d "$dir" ] && find "$dir" -printf '%p %s %T@\n'
  done | sort
}
exec 9>/tmp/kox-deb-test.lock
flock 9
before=$(snapshot)
cmake --install "$build" --prefix "$prefix" >"$work/install.log"
trap 'cmake --build "$build" --target uninstall >/dev/null 2>&1 || true' EXIT
after=$(snapshot)
flock -u 9
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the install into $prefix changed files outside it"
fi
# Every file the install wrote, as CMake records them.
if grep -v "^$prefix/" "$build/install_manifest.txt" >"$work/outside"; then
  cat "$work/outside" >&2
  fail "the install into $prefix wrote the files above outside it"
fi

cp -a "$prefix" "$moved"
libdir=$(dirname "$(find "$moved" -name 'kox_lib.pc' | head -n 1)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
# A sanitizer build of the library needs its runtime in the consumer too.
# (Not `grep -q`: it stops reading at the first match, and under pipefail the
# SIGPIPE that ldd may then get would read as "no sanitizer".)
sanitize=""
if ldd "$libdir/libkox_lib.so" | grep libasan >/dev/null; then sanitize="-fsanitize=address,undefined"; fi
# Programs run without anything pointing into the build tree or the prefix.
clean=(env -i PATH=/usr/bin:/bin HOME="$work" ASAN_OPTIONS="${ASAN_OPTIONS:-}"
       UBSAN_OPTIONS="${UBSAN_OPTIONS:-}")

# The installed programs.
"${clean[@]}" "$moved/bin/koxctl" version >"$work/version.out"
grep "kox_lib" "$work/version.out" >/dev/null || fail "koxctl version: $(cat "$work/version.out")"
"${clean[@]}" "$moved/bin/koxctl" status KOX_ERR_TIMEOUT >/dev/null
"${clean[@]}" "$moved/bin/kox-sim" --help >/dev/null
"${clean[@]}" "$moved/bin/kox-sim" --link "$work/reader" >"$work/sim.out" 2>&1 &
sim=$!
trap 'kill $sim 2>/dev/null; cmake --build "$build" --target uninstall >/dev/null 2>&1 || true' EXIT
for _ in $(seq 300); do [ -e "$work/reader" ] && break; sleep 0.1; done
[ -e "$work/reader" ] || fail "kox-sim did not start: $(cat "$work/sim.out")"
"${clean[@]}" "$moved/bin/koxctl" exec --port "$work/reader" Sys.GetInfo >"$work/exec.out" ||
  fail "koxctl exec against the installed kox-sim: $(cat "$work/exec.out")"
# The installed kox-sim names the installed preload library.
preload=$("${clean[@]}" KOX_SIM_USB_DIR="$work/usb" timeout 2 "$moved/bin/kox-sim" --usb 4711 |
          sed -n 's/^kox-sim: run programs with LD_PRELOAD=//p' || true)
case "$preload" in "$moved"/*libkox_hidsim_preload.so) test -f "$preload" ;; *)
  fail "the installed kox-sim names the preload library '$preload'" ;; esac

# The PC/SC handler, loaded by its path as pcscd does, opens the reader: the
# USB bundle's copy and the serial readers' copy outside pcscd's USB
# driver directory, which the reader.conf.d example names.
handler=$(find "$moved" -path '*ifd-kox.bundle*' -name libifdkox.so)
if [ -n "$handler" ]; then
  case "$handler" in "$moved"/lib/pcsc/drivers/ifd-kox.bundle/Contents/Linux/libifdkox.so) ;; *)
    fail "the handler was installed as $handler" ;; esac
  serial_handler=$(find "$moved" -path '*/kox/libifdkox.so')
  [ -n "$serial_handler" ] || fail "no handler for serial readers was installed"
  grep -x "#LIBPATH  *$prefix${serial_handler#"$moved"}" \
    "$prefix/etc/reader.conf.d/kox" >/dev/null ||
    fail "the installed reader.conf.d example names another LIBPATH"
  cc $sanitize "$here/handler_consumer.c" $(pkg-config --cflags libpcsclite) -ldl \
     -o "$work/handler_consumer"
  "${clean[@]}" "$work/handler_consumer" "$handler" "$work/reader:115200"
  "${clean[@]}" "$work/handler_consumer" "$serial_handler" "$work/reader:115200"
else
  echo "the PC/SC handler is not built (no libpcsclite-dev): not tried"
fi
kill $sim; wait $sim || true

# pkg-config. Only the public interface is visible: strict C99 against the
# installed headers.
for program in "$source" "$here/version_check.c"; do
  name=$(basename "$program" .c)
  cc -std=c99 -Wall -Wextra -Werror -pedantic $sanitize "$program" -o "$work/$name" \
     $(pkg-config --cflags --libs kox_lib)
  "${clean[@]}" LD_LIBRARY_PATH="$libdir" "$work/$name"
done
# The installed library carries its major version in its name.
test -L "$libdir/libkox_lib.so.4"

# The legacy driver beside it, with its own pkg-config file.
cc -std=c99 -Wall -Wextra -Werror -pedantic $sanitize "$here/driver_consumer.c" \
   -o "$work/driver_consumer" $(pkg-config --cflags --libs koxdriver)
"${clean[@]}" LD_LIBRARY_PATH="$libdir" "$work/driver_consumer"
test -L "$libdir/libkoxdriver.so.4"

# libkox_card, with its own pkg-config file.
cc -std=c99 -Wall -Wextra -Werror -pedantic $sanitize "$here/card_consumer.c" \
   -o "$work/card_consumer" $(pkg-config --cflags --libs kox_card)
"${clean[@]}" LD_LIBRARY_PATH="$libdir" "$work/card_consumer"
test -L "$libdir/libkox_card.so.4"

# The CMake package, with a version request the installed one must satisfy.
# Its programs run with no library path: the program's run path names the
# prefix's library directory, libkoxdriver's own finds libkox_lib.so.4.
cmake -S "$here/cmake_consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$moved" \
      -DCONSUMER_SOURCE="$here/version_check.c" -DCMAKE_C_FLAGS="$sanitize" \
      -DCONSUMER_NEEDS_DRIVER=ON >/dev/null
cmake --build "$work/cmake" >/dev/null
"${clean[@]}" "$work/cmake/consumer"
"${clean[@]}" "$work/cmake/driver_consumer"
"${clean[@]}" "$work/cmake/card_consumer"

# The Python package over the installed library (a sanitizer build's library
# would need its runtime preloaded into python3).
if [ -z "$sanitize" ]; then
  version=$("${clean[@]}" PYTHONPATH="$moved/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" \
            /usr/bin/python3 -c 'import kox; print(kox.library_version())')
  # Its compiled command path is installed beside it (when the build made it).
  if [ -f "$build/python/kox/_native.abi3.so" ]; then
    "${clean[@]}" PYTHONPATH="$moved/lib/python3/dist-packages" LD_LIBRARY_PATH="$libdir" \
      /usr/bin/python3 -c 'from kox import _lib; assert _lib.native(), "no kox._native"'
  fi
  [ "$version" = "$("${clean[@]}" "$moved/bin/koxctl" version --json | sed 's/.*"kox_lib":"\([^"]*\)".*/\1/')" ] ||
    fail "Python loaded library version '$version'"
else
  echo "the Python package is not tried over a sanitizer build"
fi

# Uninstalling the original install leaves no file behind.
trap - EXIT
cmake --build "$build" --target uninstall >/dev/null
left=$(find "$prefix" -not -type d)
if [ -n "$left" ]; then
  echo "left behind after uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "installed inside the prefix only, relocated, ran the programs, the handler, and consumers" \
     "with pkg-config, CMake and Python, uninstalled"
