#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, once.
set -euo pipefail

packages=(cmake g++ make pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
          libhidapi-dev libssl-dev)
# CI builds with clang too; the API reference is made with doxygen; the
# package test builds Debian packages (dpkg-dev: dpkg-shlibdeps) and reads
# the manual pages (man-db) and checks the packages (lintian).
packages+=(clang doxygen dpkg-dev man-db lintian)
# The Python package: Debian's interpreter, its headers (the compiled
# kox._native), pip, setuptools and pytest.
packages+=(python3 python3-dev python3-pip python3-setuptools python3-pytest)
# Fuzzing: clang with libFuzzer and its sanitizer runtimes.
packages+=(clang-14 libclang-rt-14-dev)
# scripts/tidy.sh checks the library's sources.
packages+=(clang-tidy-14)
# The log page is checked in a real browser.
packages+=(chromium nodejs npm)
# The PC/SC handler is built against pcsc-lite and tested through a real pcscd.
packages+=(libpcsclite-dev pcscd pcsc-tools python3-pyscard opensc)
# The Windows build: mingw-w64 cross-compiles it, GoogleTest's sources
# (googletest, above) are built with it, wine runs its tests.
packages+=(mingw-w64 wine wine64)
# koxd: libmosquitto, toml++ and libudev (USB readers seen as they come); its
# tests and demo run a real mosquitto with certificates made by openssl; the
# client example uses paho-mqtt.
packages+=(libmosquitto-dev libtomlplusplus-dev libudev-dev mosquitto mosquitto-clients openssl
           python3-paho-mqtt)

missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
# A Node.js installed outside Debian's packages serves as well.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"

if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi
