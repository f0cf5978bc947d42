# Sourced by scripts/test_windows.sh and the Windows benchmark: a wine prefix
# of the Windows build's own ($win_build/wine-prefix, its home beside it,
# never the real home), its wineserver kept running for the session and
# stopped by its process id, and simulated readers on COM ports of that
# prefix only. Needs $win_build and $kox_sim.
export KOX_WINE_BUILD=$win_build
export WINEPREFIX=$win_build/wine-prefix HOME=$win_build/wine-home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$HOME"
wine_work=$(mktemp -d)
wineserver_pid=
sim_pids=()

# wineserver in its own session (setsid): started from here it would take a
# pseudo-terminal opened later as its controlling terminal, and the
# terminal's hang-up would flood the output.
launch_wineserver() {
    setsid wineserver -f -p >/dev/null 2>&1 &
    wineserver_pid=$!
}
start_wineserver() {
    launch_wineserver
    # The first program of a fresh prefix sets it up (a few seconds); its
    # helper processes must not hold the output of the first test.
    wine cmd /c exit >/dev/null 2>&1 </dev/null && return 0
    # A set-up cut short (seen on a loaded machine) leaves a prefix in which
    # no program starts again ("could not load kernel32.dll"): make it anew.
    echo "wine: the prefix $WINEPREFIX does not start programs; making it anew" >&2
    stop_wineserver
    rm -rf "$WINEPREFIX"
    launch_wineserver
    wine cmd /c exit >/dev/null 2>&1 </dev/null && return 0
    echo "wine cannot start a program in $WINEPREFIX" >&2
    return 1
}
stop_wineserver() {
    [ -n "$wineserver_pid" ] || return 0
    wineserver -k 2>/dev/null || true
    kill "$wineserver_pid" 2>/dev/null || true
    wait "$wineserver_pid" 2>/dev/null || true
    wineserver_pid=
}
end_wine_session() {
    stop_wineserver
    for pid in "${sim_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$wine_work"
}
trap end_wine_session EXIT

# sim_on_com <n> <kox-sim args...>: kox-sim on a pseudo-terminal mapped to
# COM<n> (in effect after restart_with_ports).
declare -A com_ptys=()
sim_on_com() {
    local n=$1
    shift
    "$kox_sim" "$@" >"$wine_work/sim$n.out" 2>"$wine_work/sim$n.err" &
    sim_pids+=($!)
    for _ in $(seq 300); do [ -s "$wine_work/sim$n.out" ] && break; sleep 0.1; done
    com_ptys[$n]=$(head -1 "$wine_work/sim$n.out")
    [ -n "${com_ptys[$n]}" ] || { echo "kox-sim for COM$n did not start" >&2; exit 1; }
    wine reg add 'HKLM\Software\Wine\Ports' /v "COM$n" /d "${com_ptys[$n]}" /f >/dev/null 2>&1
}

# wine's device manager reads the port mapping when it starts: restart the
# server, then check that every mapped COM port leads to its simulator.
restart_with_ports() {
    stop_wineserver
    start_wineserver
# Mappings of earlier sessions may name pseudo-terminals that others hold now.
wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
    local n
    for n in "${!com_ptys[@]}"; do
        local target
        target=$(readlink -f "$WINEPREFIX/dosdevices/com$n" || true)
        if [ "$target" != "${com_ptys[$n]}" ]; then
            echo "COM$n leads to '$target', not to kox-sim's ${com_ptys[$n]}" >&2
            exit 1
        fi
    done
}

# win <program.exe> <args...>: a program of the Windows build under wine.
win() {
    local program=$1
    shift
    wine "$win_build/bin/$program" "$@" </dev/null
}

start_wineserver
# Mappings of earlier sessions may name pseudo-terminals that others hold now.
wine reg delete 'HKLM\Software\Wine\Ports' /f >/dev/null 2>&1 || true
