#!/usr/bin/env bash
# The USB part of the demo as the demo runs it: both virtual readers are
# enumerated and answer every command.
set -euo pipefail
out=$("$1/scripts/demo_usb.sh" "$2")
echo "$out"
grep -q 'USB reader 1: USB/HID 40000001 "kox demo gate reader"' <<<"$out"
grep -q 'USB reader 2: USB/HID 12345678 "kox demo desk reader"' <<<"$out"
grep -q 'autoread message (type 1): "Card-at-912345678"' <<<"$out"
grep -q '^result: KOX_OK$' <<<"$out"
