# Sourced by the demo scripts: a scratch directory $work (with $work/usb as
# KOX_SIM_USB_DIR for virtual USB readers), the simulated readers started
# with start_sim or start_usb_sim (ended when the script exits), and a wait
# for each to serve. Needs $kox_sim, the path of the kox-sim executable.

work=$(mktemp -d)
KOX_SIM_USB_DIR=$work/usb
mkdir -m 700 "$KOX_SIM_USB_DIR"
export KOX_SIM_USB_DIR
sim_pids=()
end_sims() {
    for pid in "${sim_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap end_sims EXIT

# start_sim <args...>: kox-sim in the background, its first line (the
# pseudo-terminal it serves) in $work/sim.out; returns once it is there.
# A loaded machine may take a while, so it waits up to 30 s.
start_sim() {
    "$kox_sim" "$@" >"$work/sim.out" &
    sim_pids+=($!)
    for _ in $(seq 300); do [ -s "$work/sim.out" ] && return 0; sleep 0.1; done
    echo "kox-sim did not start" >&2
    exit 1
}

# start_usb_sim <serial> <args...>: kox-sim --usb <serial> in the background;
# returns once its socket in $KOX_SIM_USB_DIR is there (up to 30 s).
start_usb_sim() {
    local serial=$1
    shift
    "$kox_sim" --usb "$serial" "$@" >/dev/null &
    sim_pids+=($!)
    for _ in $(seq 300); do [ -S "$KOX_SIM_USB_DIR/$serial.sock" ] && return 0; sleep 0.1; done
    echo "kox-sim --usb $serial did not start" >&2
    exit 1
}
