#!/usr/bin/env bash
# pip_install_test.sh <python> <package dir> <libkox_lib.so>: the package
# installs with pip offline (no index, Debian's setuptools, no build
# isolation) and imports from the installed copy, with its compiled
# kox._native (the compiler and python3-dev are there).
set -euo pipefail
python=$1 package=$2 lib=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A copy: the build leaves its by-products in the source directory.
cp -r "$package" "$work/src"
"$python" -m pip install --quiet --no-index --no-build-isolation --no-deps \
  --target "$work/site" "$work/src"
test -f "$work/site/kox/py.typed"
cd "$work"
PYTHONPATH="$work/site" KOX_LIB_PATH="$lib" KOX_LOGS=disabled "$python" -c '
import kox, sys
from kox import _lib
assert kox.__file__.startswith(sys.argv[1]), kox.__file__
native = _lib.native()
assert native is not None and native.__file__.startswith(sys.argv[1]), "no kox._native"
print(kox.readers())
' "$work/site"
