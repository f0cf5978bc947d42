#!/usr/bin/env bash
# The example program with its secure channel against kox-sim --secure: every
# step succeeds, and every frame the reader received after the two
# authentication commands was a Sec.Tunnel.
set -euo pipefail
sim=$1 demo=$2
work=$(mktemp -d)
key=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
KOX_SIM_SEC_KEY1=$key "$sim" --link "$work/reader" --secure --verbose \
    --card c=0102030405,message=hello --present c@300 >"$work/sim.out" 2>"$work/trace" &
pid=$!
trap 'kill -TERM $pid 2>/dev/null; wait $pid; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$work/sim.out" ] && break; sleep 0.1; done
KOX_LOGS=disabled KOX_DEMO_KEY=$key "$demo" "$work/reader" 5 | tee "$work/demo.out"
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
