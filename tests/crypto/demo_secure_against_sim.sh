#!/usr/bin/env bash
# The example program with its secure channel against kox-sim --secure: every
# step succeeds, and every frame the reader received after the two
# authentication commands was a Sec.Tunnel.
set -euo pipefail
sim=$1 demo=$2
work=$(mktemp -d)
key=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
KOX_SIM_SEC_KEY1=$key "$sim" --link "$work/reader" --secure --verbose \
    --card c=0102030405,message=hello --present c@1500 >"$work/sim.out" 2>"$work/trace" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid; rm -rf "$work"' EXIT
# kox-sim prints its path once it serves; a loaded machine may take a while.
for _ in $(seq 300); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
[ -s "$work/sim.out" ] || { echo "kox-sim did not start" >&2; exit 1; }
KOX_LOGS=disabled KOX_DEMO_KEY=$key "$demo" "$work/reader" 10 | tee "$work/demo.out"
grep -q 'secure channel     -> level 1, encrypted' "$work/demo.out"
grep -q 'KOX_Sys_ErrCfgNotFound' "$work/demo.out"
grep -q 'autoread message (type 1): "hello"' "$work/demo.out"
grep -q '^result: KOX_OK$' "$work/demo.out"
# Host frames in the trace: "<- CC GG NN ...", the code in the 2nd and 3rd byte.
codes=$(grep -o '<- [0-9A-F][0-9A-F] [0-9A-F][0-9A-F] [0-9A-F][0-9A-F]' "$work/trace" | cut -c7-11 | sort | uniq -c)
echo "$codes"
echo "$codes" | grep -q ' 07 04$'
echo "$codes" | grep -q ' 07 05$'
echo "$codes" | grep -q ' 07 06$'
[ "$(echo "$codes" | grep -vc ' 07 0[456]$')" -eq 0 ]
# The key is nowhere in what the programs printed.
! grep -qi "$key" "$work/demo.out" "$work/trace" "$work/sim.out"
