#!/usr/bin/env bash
# The example program against kox-sim, as the demo runs it: every step must
# succeed and the statuses must show by name.
set -euo pipefail
sim=$1 demo=$2
work=$(mktemp -d)
"$sim" --link "$work/reader" --card c=0102030405,message=hello --present c@1500 >"$work/sim.out" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid; rm -rf "$work"' EXIT
# kox-sim prints its path once it serves; a loaded machine may take a while.
for _ in $(seq 300); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || { echo "kox-sim did not start" >&2; exit 1; }
"$demo" "$work/reader" 10 | tee "$work/demo.out"
grep -q 'KOX_Sys_ErrCfgNotFound' "$work/demo.out"
grep -q 'KOX_AR_ErrNoMessage' "$work/demo.out"
grep -q 'autoread message (type 1): "hello"' "$work/demo.out"
grep -q '^result: KOX_OK$' "$work/demo.out"
