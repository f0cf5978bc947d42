#!/usr/bin/env bash
# The demo's traffic log in a real browser: runs the example program against
# kox-sim with logging enabled, then checks the page it wrote in Chromium.
# Usage: demo_log_in_browser.sh KOX_SIM READER_DEMO NODE PAGE_TEST OUT_DIR
set -euo pipefail
sim=$1 demo=$2 node=$3 page_test=$4 out=$5
work=$(mktemp -d)
mkdir -p "$out"
"$sim" --link "$work/reader" --card c=0102030405,message=hello --present c@1500 >"$work/sim.out" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid; rm -rf "$work"' EXIT
# kox-sim prints its path once it serves; a loaded machine may take a while.
for _ in $(seq 300); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || { echo "kox-sim did not start" >&2; exit 1; }
KOX_LOGS=enabled "$demo" "$work/reader" 10 "$work/logs/" | tee "$work/demo.out"
log=$(sed -n 's/^traffic log: //p' "$work/demo.out")
[ -n "$log" ] && [ -f "$log" ] || { echo "the demo printed no traffic log" >&2; exit 1; }
[ "$(stat -c %a "$work/logs")" = 700 ] && [ "$(stat -c %a "$log")" = 600 ]
grep -q 'Reader information: KOX_OK</summary>' "$log"
cp "$log" "$out/demo-log.html"
KOX_LOG_FILE="$out/demo-log.html" KOX_BROWSER_OUT="$out" "$node" --test "$page_test"
