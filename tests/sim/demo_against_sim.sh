#!/usr/bin/env bash
# The example program against kox-sim, as the demo runs it: every step must
# succeed and the statuses must show by name.
set -euo pipefail
sim=$1 demo=$2
work=$(mktemp -d)
"$sim" --link "$work/reader" --card c=0102030405,message=hello --present c@300 >"$work/sim.out" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
"$demo" "$work/reader" 5 | tee "$work/demo.out"
grep -q 'KOX_Sys_ErrCfgNotFound' "$work/demo.out"
grep -q 'KOX_AR_ErrNoMessage' "$work/demo.out"
grep -q 'autoread message (type 1): "hello"' "$work/demo.out"
grep -q '^result: KOX_OK$' "$work/demo.out"
