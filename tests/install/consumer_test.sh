#!/usr/bin/env bash
# consumer_test.sh <build-dir> <prefix> <consumer.c>
set -euo pipefail
build=$1 prefix=$2 source=$3
rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name 'kox_lib.pc' | head -n 1)")/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
# A sanitizer build of the library needs its runtime in the consumer too.
# (Not `grep -q`: it stops reading at the first match, and under pipefail the
# SIGPIPE that ldd may then get would read as "no sanitizer".)
sanitize=""
if ldd "$libdir/libkox_lib.so" | grep libasan >/dev/null; then sanitize="-fsanitize=address,undefined"; fi
# Only the public interface is visible: strict C99 against the installed headers.
cc -std=c99 -Wall -Wextra -Werror -pedantic $sanitize "$source" -o "$prefix/consumer" \
   $(pkg-config --cflags --libs kox_lib)
LD_LIBRARY_PATH=$libdir "$prefix/consumer"
# The installed library carries its major version in its name.
test -L "$libdir/libkox_lib.so.4"
