#!/usr/bin/env bash
# man_page_test.sh <koxd> <koxd.8>: every option of `koxd --help` is in the
# manual page, and every option the page describes is one koxd takes.
set -euo pipefail
koxd=$1 page=$2
help=$("$koxd" --help | grep -o -- '--[a-z-]*' | sort -u)
man=$(grep -o -- '\\-\\-[a-z\\-]*' "$page" | sed 's/\\//g' | sort -u)
if [ "$help" != "$man" ]; then
  diff <(echo "$help") <(echo "$man") || true
  echo "koxd --help (<) and koxd.8 (>) name different options" >&2
  exit 1
fi
echo "koxd.8 and koxd --help name the same options: $(echo $help)"
