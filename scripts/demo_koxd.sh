#!/usr/bin/env bash
# The gateway part of the demo: a mosquitto broker of its own on a loopback
# port, two simulated readers, koxd publishing their card events, which
# mosquitto_sub prints as they arrive; then a command sent back to a reader
# (mosquitto_rr, MQTT 5 request and response) and one the allow-list refuses.
# Usage: scripts/demo_koxd.sh [build-dir]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
kox_sim=$build/sim/server/kox-sim
koxd=$build/koxd/koxd
[ -x "$koxd" ] || { echo "== koxd was not built (libmosquitto-dev, libtomlplusplus-dev)"; exit 0; }
. "$root/scripts/sim_session.sh"

daemons=()
end_all() {
    for pid in "${daemons[@]}"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    end_sims
}
trap end_all EXIT

port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$port" >"$work/mosquitto.conf"
mosquitto -c "$work/mosquitto.conf" >"$work/mosquitto.log" 2>&1 &
daemons+=($!)

start_sim --link "$work/front-door" --card a=04A1B2C3,message=Card-04A1B2C3 --present a@1500+1200
start_sim --link "$work/back-door" --card b=E0040150A1B2C3D4 --present b@2200+1200
cat >"$work/koxd.toml" <<TOML
[gateway]
site = "demo"
id = "gw1"
spool = "$work/spool"
poll_interval = 100
[broker]
host = "127.0.0.1"
port = $port
[[reader]]
name = "front-door"
port = "$work/front-door"
[[reader]]
name = "back-door"
port = "$work/back-door"
TOML
for _ in $(seq 50); do mosquitto_sub -p "$port" -t x -W 1 -C 1 -E >/dev/null 2>&1 && break; sleep 0.1; done

echo "== koxd: two simulated readers on mosquitto (127.0.0.1:$port); mosquitto_sub -t 'kox/demo/+/+/card':"
mosquitto_sub -p "$port" -t 'kox/demo/+/+/card' -v -C 4 -W 20 &
sub=$!
"$koxd" --config "$work/koxd.toml" 2>"$work/koxd.log" &
daemons+=($!)
koxd_pid=$!
wait "$sub" || { echo "no card events arrived" >&2; cat "$work/koxd.log" >&2; exit 1; }

cmd=kox/demo/gw1/front-door/cmd
echo "== a command sent back: mosquitto_rr -t $cmd -m '{\"command\": \"Sys.GetInfo\"}'"
mosquitto_rr -V 5 -p "$port" -t "$cmd" -e demo/answers -W 5 -m '{"command": "Sys.GetInfo"}'
echo "== a command outside the allow-list:"
mosquitto_rr -V 5 -p "$port" -t "$cmd" -e demo/answers -W 5 -m '{"command": "Sys.CfgSetValue", "params": "01020300"}'
kill -TERM "$koxd_pid"
wait "$koxd_pid" || true
echo "== koxd's log:"
sed 's/^/   /' "$work/koxd.log"
