#!/usr/bin/env bash
# consumer_test.sh <build-dir> <prefix> <consumer.c>
# Installs the build into <prefix>, moves the installed tree elsewhere (it must
# be relocatable), builds consumers against it with pkg-config and with the
# CMake package, runs them, then uninstalls and checks that nothing is left.
set -euo pipefail
build=$1 prefix=$2 source=$3
here=$(cd "$(dirname "$0")" && pwd)
moved=$prefix-moved work=$prefix-work
rm -rf "$prefix" "$moved" "$work"
mkdir -p "$work"
# The library's own components; the pcscd driver installs into pcscd's
# system directories whatever the prefix, so it stays out of a scratch tree.
for component in runtime dev tools; do
  cmake --install "$build" --prefix "$prefix" --component $component >/dev/null
done
trap 'cmake --build "$build" --target uninstall >/dev/null 2>&1 || true' EXIT
cp -a "$prefix" "$moved"
libdir=$(dirname "$(find "$moved" -name 'kox_lib.pc' | head -n 1)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
# A sanitizer build of the library needs its runtime in the consumer too.
# (Not `grep -q`: it stops reading at the first match, and under pipefail the
# SIGPIPE that ldd may then get would read as "no sanitizer".)
sanitize=""
if ldd "$libdir/libkox_lib.so" | grep libasan >/dev/null; then sanitize="-fsanitize=address,undefined"; fi

# pkg-config. Only the public interface is visible: strict C99 against the
# installed headers.
for program in "$source" "$here/version_check.c"; do
  name=$(basename "$program" .c)
  cc -std=c99 -Wall -Wextra -Werror -pedantic $sanitize "$program" -o "$work/$name" \
     $(pkg-config --cflags --libs kox_lib)
  LD_LIBRARY_PATH=$libdir "$work/$name"
done
# The installed library carries its major version in its name.
test -L "$libdir/libkox_lib.so.4"

# The legacy driver beside it, with its own pkg-config file.
cc -std=c99 -Wall -Wextra -Werror -pedantic $sanitize "$here/driver_consumer.c" \
   -o "$work/driver_consumer" $(pkg-config --cflags --libs koxdriver)
LD_LIBRARY_PATH=$libdir "$work/driver_consumer"
test -L "$libdir/libkoxdriver.so.4"

# The CMake package, with a version request the installed one must satisfy.
needs_driver=OFF
if ls "$libdir"/libkoxdriver.so* >/dev/null 2>&1; then needs_driver=ON; fi
cmake -S "$here/cmake_consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$moved" \
      -DCONSUMER_SOURCE="$here/version_check.c" -DCMAKE_C_FLAGS="$sanitize" \
      -DCONSUMER_NEEDS_DRIVER=$needs_driver >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"
# The driver's own dependency on libkox_lib.so.4 is not covered by the
# program's run path: a scratch prefix needs the library path.
if [ $needs_driver = ON ]; then LD_LIBRARY_PATH=$libdir "$work/cmake/driver_consumer"; fi

# Uninstalling the original install leaves no file behind.
trap - EXIT
cmake --build "$build" --target uninstall >/dev/null
left=$(find "$prefix" -not -type d)
if [ -n "$left" ]; then
  echo "left behind after uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "installed, relocated, consumed with pkg-config and CMake, uninstalled"
