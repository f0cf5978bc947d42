#!/usr/bin/env bash
# deb_test.sh <source-dir> <build-dir> <work-dir> <README.md> <cmake-consumer-dir> <compiler-id>
# Builds the Debian packages as the README says (a Release build configured
# for /usr), checks them with lintian, their library directory (multiarch),
# copyright files and the README's package table; as root then installs them
# with dpkg -i, builds the README's first program against them with pkg-config
# and with the CMake package (no extra environment), runs it against the
# installed kox-sim, checks the man pages, the udev rule and the preload
# library, then purges the packages and checks that none of their files is
# left.
set -euo pipefail
source=$1 build=$2 work=$3 readme=$4 cmake_consumer=$5 compiler=$6
skip=77
for tool in dpkg dpkg-deb dpkg-architecture cpack flock gzip; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit $skip; }
done
command -v lintian >/dev/null || { echo "lintian is missing: run scripts/install-deps.sh" >&2; exit 1; }
if ldd "$build/kox_lib/libkox_lib.so" | grep libasan >/dev/null; then
  echo "SKIP: packages are made from the normal build, not a sanitizer build"
  exit $skip
fi
if [ "$compiler" != GNU ]; then
  echo "SKIP: packages are built once per test run, by the system compiler (the gcc build tree)"
  exit $skip
fi
fail() { echo "$*" >&2; exit 1; }
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

mkdir -p "$work"
find "$work" -mindepth 1 -maxdepth 1 ! -name build-usr -exec rm -rf {} +

# The build tree of the tests is configured for /usr/local: cpack refuses it
# with a message that says how to configure.
if cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/refused" >"$work/refused.log" 2>&1; then
  fail "cpack made Debian packages from a build for another prefix than /usr"
fi
grep -- "-DCMAKE_INSTALL_PREFIX=/usr" "$work/refused.log" >/dev/null ||
  { cat "$work/refused.log" >&2; fail "cpack's refusal does not say how to configure"; }

# The packages as the README makes them; the build is kept between runs.
mkdir -p "$work/debs"
cmake -S "$source" -B "$work/build-usr" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DKOX_API_DOCS=ON -DKOX_BUILD_TESTS=OFF -DKOX_BUILD_BENCH=OFF >"$work/build.log" 2>&1 &&
  cmake --build "$work/build-usr" -j "$(nproc)" >>"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "the package build failed"; }
cpack -G DEB --config "$work/build-usr/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; exit 1; }
mapfile -t debs < <(ls "$work"/debs/*.deb)
all_packages=()
for deb in "${debs[@]}"; do all_packages+=("$(dpkg-deb -f "$deb" Package)"); done

# lintian: no error, and only the warnings justified here.
#  initial-upload-closes-no-bugs: the packages are made from this tree, not
#    uploaded to Debian, so there is no bug asking for them to close.
#  maintscript-calls-ldconfig (libkox-lib4): CPack writes an ldconfig call
#    into postinst/postrm of every package with a library in /usr/lib; the
#    package's ldconfig trigger does the same job. Scripts of our own in
#    their place would be empty (lintian: maintainer-script-empty).
#  shared-library-lacks-prerequisites (python3-kox, kox/_native.abi3.so): the
#    Python module calls only the interpreter, which provides those symbols
#    when it loads the module, and no C library function: it needs no library.
allowed='^W: [a-z0-9-]+: initial-upload-closes-no-bugs |^W: libkox-lib4: maintscript-calls-ldconfig '
allowed+='|^W: python3-kox: shared-library-lacks-prerequisites \[usr/lib/python3/dist-packages/kox/_native\.abi3\.so\]$'
# (Exit status 1: it found errors, shown below; 2 and above: it failed.)
status=0
lintian --tag-display-limit 0 "${debs[@]}" >"$work/lintian.out" 2>&1 || status=$?
if [ $status -gt 1 ]; then cat "$work/lintian.out" >&2; fail "lintian failed ($status)"; fi
if grep -E '^[EW]: ' "$work/lintian.out" | grep -Ev "$allowed" >"$work/lintian.bad"; then
  cat "$work/lintian.bad" >&2
  fail "lintian reports the findings above"
fi

# Every package has its copyright file; the libraries and their pkg-config
# and CMake files are in the multiarch library directory.
for deb in "${debs[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
  grep -x "./usr/share/doc/$package/copyright" "$work/contents" >/dev/null ||
    fail "$package has no /usr/share/doc/$package/copyright"
  if grep -E '^\./usr/lib/[^/]*\.(so|pc)|^\./usr/lib/(pkgconfig|cmake)/' "$work/contents"; then
    fail "$package puts the files above outside /usr/lib/$multiarch"
  fi
done
for file in libkox_lib.so.4 libkoxdriver.so.4 libkox_card.so.4 pkgconfig/kox_lib.pc \
            pkgconfig/koxdriver.pc pkgconfig/kox_card.pc \
            cmake/kox_lib/kox_libConfig.cmake kox/libkox_hidsim_preload.so; do
  for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | grep " ./usr/lib/$multiarch/$file\( \|$\)" \
    >/dev/null || fail "no package holds /usr/lib/$multiarch/$file"
done

# The README's package table names every package, and only those.
sed -n '/^### Debian packages/,/^#/p' "$readme" | sed -n 's/^| `\([a-z0-9.+-]*\)` |.*/\1/p' |
  sort >"$work/readme_packages"
printf '%s\n' "${all_packages[@]}" | sort >"$work/built_packages"
diff "$work/readme_packages" "$work/built_packages" >&2 ||
  fail "the README's package table (<) and the packages built (>) differ"

# Building and checking the packages needs no root; installing them does.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the packages are built and checked; installing them with dpkg -i needs root" \
       "(CI runs as root)"
  exit $skip
fi

# The pcscd driver package needs pcscd; without it that package is left out.
if ! dpkg-query -W -f='${Status}' pcscd 2>/dev/null | grep 'install ok installed' >/dev/null; then
  echo "pcscd is not installed: libifd-kox is not tried"
  mapfile -t debs < <(printf '%s\n' "${debs[@]}" | grep -v '/libifd-kox_')
fi
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
echo "packages: ${packages[*]}"
for deb in "${debs[@]}"; do dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||'; done |
  grep -v '/$' | sort -u >"$work/files"

# One installation at a time on this machine (other build trees run this too).
exec 9>/tmp/kox-deb-test.lock
flock 9
# dpkg with its arguments, waiting while another program (apt) holds the
# dpkg lock; fails on any other error.
dpkg_waiting() {
  for _ in $(seq 120); do
    if dpkg "$@" >"$work/dpkg.out" 2>&1; then cat "$work/dpkg.out" >>"$work/dpkg.log"; return 0; fi
    cat "$work/dpkg.out" >>"$work/dpkg.log"
    grep -q 'lock' "$work/dpkg.out" || return 1
    sleep 1
  done
  return 1
}
# Files of the packages that a source install left on this machine are put
# aside and brought back afterwards; a file of another package is a conflict.
stash=$work/stash
restore() {
  [ -d "$stash" ] || return 0
  (cd "$stash" && find . -type f -o -type l) | sed 's|^\.||' | while read -r path; do
    mkdir -p "$(dirname "$path")" && mv "$stash$path" "$path"
  done
  rm -rf "$stash"
}
purge() { dpkg_waiting --purge "${packages[@]}" || true; }
trap 'purge; restore' EXIT
purge
for path in $(cat "$work/files"); do
  [ -e "$path" ] || [ -L "$path" ] || continue
  if owner=$(dpkg -S "$path" 2>/dev/null); then
    echo "$path belongs to another package: $owner" >&2
    exit 1
  fi
  echo "put aside while testing (not from a package): $path"
  mkdir -p "$stash$(dirname "$path")" && mv "$path" "$stash$path"
done

dpkg_waiting -i "${debs[@]}" || { cat "$work/dpkg.log" >&2; exit 1; }
# The trigger ran ldconfig: the library is in the cache.
/sbin/ldconfig -p | grep 'libkox_lib.so.4 ' >/dev/null

# The Python package finds the installed library.
if printf '%s\n' "${packages[@]}" | grep -qx python3-kox; then
  env -i PATH=/usr/bin:/bin HOME="$work" /usr/bin/python3 -c 'import kox; print(kox.readers())'
  if dpkg -L python3-kox | grep -q '/kox/_native\.abi3\.so$'; then
    env -i PATH=/usr/bin:/bin HOME="$work" /usr/bin/python3 -c \
      'from kox import _lib; assert _lib.native(), "kox._native does not load"'
  fi
fi

# A clean environment: nothing points into the build tree.
clean_env=(env -i PATH=/usr/bin:/bin HOME="$work")
sed -n '/^## A first program/,/^```$/p' "$readme" | sed '1,/^```c$/d;/^```$/d' >"$work/first.c"
grep -q 'kox_exec_Sys_GetInfo' "$work/first.c"
"${clean_env[@]}" sh -c "cd '$work' && cc first.c \$(pkg-config --cflags --libs kox_lib) -o first"
"${clean_env[@]}" cmake -S "$cmake_consumer" -B "$work/cmake" -DCONSUMER_SOURCE="$work/first.c" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log" >&2; exit 1; }
"${clean_env[@]}" cmake --build "$work/cmake" >>"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; exit 1; }

# The installed simulator on a pseudo-terminal; the program opens it where it
# would open /dev/ttyUSB0.
"${clean_env[@]}" /usr/bin/kox-sim --link "$work/reader" >"$work/sim.out" 2>&1 &
sim=$!
for _ in $(seq 300); do [ -e "$work/reader" ] && break; sleep 0.1; done
[ -e "$work/reader" ] || { echo "kox-sim did not start" >&2; cat "$work/sim.out" >&2; exit 1; }
sed "s|/dev/ttyUSB0|$work/reader|" "$work/first.c" >"$work/first_here.c"
"${clean_env[@]}" sh -c "cd '$work' && cc first_here.c \$(pkg-config --cflags --libs kox_lib) -o first_here"
out=$("${clean_env[@]}" "$work/first_here")
kill "$sim"; wait "$sim" || true
echo "$out"
[ "$out" = "Sys.GetInfo: 0x00000000 KOX_OK" ]
# The program as the README prints it, unchanged, fails cleanly without a reader.
if [ ! -e /dev/ttyUSB0 ]; then
  "${clean_env[@]}" "$work/first" >/dev/null && { echo "first ran without a reader" >&2; exit 1; }
  "${clean_env[@]}" "$work/cmake/consumer" >/dev/null && { echo "consumer ran without a reader" >&2; exit 1; }
fi

# The rest of the tools package.
udev_rule=$(grep '70-kox-readers.rules$' "$work/files")
case "$udev_rule" in /lib/udev/rules.d/* | /usr/lib/udev/rules.d/*) ;; *)
  echo "udev rule installed to $udev_rule" >&2; exit 1 ;; esac
preload=$("${clean_env[@]}" KOX_SIM_USB_DIR="$work/usb" timeout 2 /usr/bin/kox-sim --usb 4711 |
          sed -n 's/^kox-sim: run programs with LD_PRELOAD=//p' || true)
case "$preload" in /usr/*libkox_hidsim_preload.so) test -f "$preload" ;; *)
  echo "installed kox-sim names the preload library '$preload'" >&2; exit 1 ;; esac
for page in koxctl kox-sim; do
  grep -x "/usr/share/man/man1/$page.1.gz" "$work/files" >/dev/null ||
    { echo "no manual page for $page in the packages" >&2; exit 1; }
  if command -v man >/dev/null; then
    where=$(man -w "$page")
    [ "$where" = "/usr/share/man/man1/$page.1.gz" ] || { echo "man $page finds '$where'" >&2; exit 1; }
  fi
done

purge
left=()
for path in $(cat "$work/files"); do [ -e "$path" ] || [ -L "$path" ] && left+=("$path"); done
# (The Python package's byte-compiled modules too: root imported it above.)
for dir in /usr/include/kox /usr/lib/$multiarch/cmake/kox_lib /usr/lib/$multiarch/kox \
  /usr/share/doc/kox /usr/lib/pcsc/drivers/ifd-kox.bundle /usr/lib/python3/dist-packages/kox; do
  [ -e "$dir" ] && left+=("$dir")
done
if ((${#left[@]})); then
  echo "left behind after dpkg --purge: ${left[*]}" >&2
  exit 1
fi
if /sbin/ldconfig -p | grep 'libkox_lib.so.4 ' >/dev/null; then
  echo "libkox_lib.so.4 is still in the ldconfig cache" >&2
  exit 1
fi
trap - EXIT
restore
echo "installed ${packages[*]}, built and ran the first program, removed them"
