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
cmake --install "$build" --prefix "$prefix" >/dev/null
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
cmake -S "$here/cmake_consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$moved" \
      -DCONSUMER_SOURCE="$here/version_check.c" -DCMAKE_C_FLAGS="$sanitize" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/consumer"

# Uninstalling the original install leaves no file behind.
cmake --build "$build" --target uninstall >/dev/null
left=$(find "$prefix" -not -type d)
if [ -n "$left" ]; then
  echo "left behind after uninstall:" >&2
  echo "$left" >&2
  exit 1
fi
echo "installed, relocated, consumed with pkg-config and CMake, uninstalled"
