#!/usr/bin/python3
"""Card arrival and removal as a PC/SC application sees them, through a real
pcscd with the handler over kox-sim on a pseudo-terminal: the time from a
card entering (or leaving) the simulated field to the return of a waiting
SCardGetStatusChange, and the CPU time pcscd and kox-sim spend meanwhile.

Usage: card_arrival.py KOX_SIM LIBIFDKOX [--cards N]
Needs root, pcscd and pyscard (exit 77 otherwise, as the pcscd tests);
holds their machine lock while it runs. Prints medians and ranges.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "pcsc"))

import pcscd_test as pcscd  # noqa: E402

FIRST_MS = 4000  # pcscd is up and lists the reader by then
EVERY_MS = 1500  # one card after the other
STAYS_MS = 700
INFINITE = 0xFFFFFFFF


def start_sim(procs, sim, cards):
    """kox-sim with `cards` ISO 14443-4 cards entering one after the other;
    the moment it printed its port stands for its start."""
    args = [sim]
    for i in range(cards):
        args += ["--card", f"c{i}=04A1B2C3D4E5{i:02X},type=iso14443-4a,ats={pcscd.ATS}",
                 "--present", f"c{i}@{FIRST_MS + i * EVERY_MS}+{STAYS_MS}"]
    child = procs.start(args, stdout=subprocess.PIPE, text=True,
                        env=dict(os.environ, KOX_LOGS="disabled"))
    port = child.stdout.readline().strip()
    started = time.monotonic()
    pcscd.expect(port, "kox-sim printed no port")
    return child, port, started


def cpu_seconds(pid):
    """CPU time of a process's threads so far (the scheduler's nanoseconds)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:  # the thread ended meanwhile
            pass
    return total / 1e9


def wait_change(sc, context, reader, state):
    """Waits for the reader's state to differ from `state`; the new state."""
    rc, states = sc.SCardGetStatusChange(context, INFINITE, [(reader, state)])
    pcscd.expect(rc == 0, f"SCardGetStatusChange: {sc.SCardGetErrorMessage(rc)}")
    return states[0][1]


def measure(sc, context, reader, started, cards, processes):
    arrivals, removals = [], []
    state = pcscd.reader_state(sc, context, reader, 0)
    cpu_start = [cpu_seconds(p.pid) for p in processes]
    wall_start = time.monotonic()
    for i in range(cards):
        enters = started + (FIRST_MS + i * EVERY_MS) / 1000
        leaves = enters + STAYS_MS / 1000
        pcscd.expect(time.monotonic() < enters, f"card {i} entered before the wait began")
        while not state & sc.SCARD_STATE_PRESENT:
            state = wait_change(sc, context, reader, state)
        arrivals.append((time.monotonic() - enters) * 1000)
        while state & sc.SCARD_STATE_PRESENT:
            state = wait_change(sc, context, reader, state)
        removals.append((time.monotonic() - leaves) * 1000)
    wall = time.monotonic() - wall_start
    cpu = [(cpu_seconds(p.pid) - c) / wall * 1000 for p, c in zip(processes, cpu_start)]
    return arrivals, removals, cpu


def summary(values):
    return (f"median {statistics.median(values):.0f} ms "
            f"(range {min(values):.0f}-{max(values):.0f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sim")
    parser.add_argument("handler")
    parser.add_argument("--cards", type=int, default=8)
    args = parser.parse_args()
    if os.geteuid() != 0:
        pcscd.skip("pcscd needs root for /run/pcscd")
    try:
        import smartcard.scard as sc
    except ImportError:
        pcscd.skip("pyscard (python3-pyscard) is not installed")
    lock = pcscd.take_machine_lock()
    if pcscd.pcscd_running():
        pcscd.skip("another pcscd is running")

    procs = pcscd.Processes()
    with tempfile.TemporaryDirectory() as work:
        try:
            sim, port, started = start_sim(procs, args.sim, args.cards)
            config = pcscd.handler_config(work, False, "")
            daemon = pcscd.start_pcscd(procs, work, port, os.path.abspath(args.handler), config)
            rc, context = sc.SCardEstablishContext(sc.SCARD_SCOPE_USER)
            pcscd.expect(rc == 0, "no PC/SC context")

            def our_reader():
                rc, readers = sc.SCardListReaders(context, [])
                return next((r for r in readers if r.startswith(pcscd.READER)), None)

            reader = pcscd.wait_for("pcscd to list the reader", our_reader, 30)
            arrivals, removals, cpu = measure(sc, context, reader, started, args.cards,
                                              [daemon, sim])
            sc.SCardReleaseContext(context)
        finally:
            procs.stop_all()
            lock.close()
    print(f"{args.cards} cards, each {STAYS_MS} ms in the field:")
    print(f"  arrival -> SCardGetStatusChange returns: {summary(arrivals)}")
    print(f"  removal -> SCardGetStatusChange returns: {summary(removals)}")
    print(f"  CPU while waiting: pcscd {cpu[0]:.2f} ms/s, kox-sim {cpu[1]:.2f} ms/s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
