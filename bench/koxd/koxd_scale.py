#!/usr/bin/python3
"""Scale run of koxd: many simulated readers with cards arriving at random.

    bench/koxd/koxd_scale.py [--build build] [--readers 64] [--gateways 1]
                             [--seconds 60] [--json out.json]

Starts a mosquitto of its own on a loopback port, `--readers` kox-sim readers
per gateway (on pseudo-terminals) whose cards enter at random (every 0.5 to
1.5 s, staying 0.3 to 0.6 s, a new UID each time), `--gateways` koxd
processes on the one broker, and a subscriber (paho-mqtt) of every card
event. Reports events per second, koxd's CPU time per event, the latency
from the simulator presenting a card to the subscriber receiving its
"entered" event (p50, p99, max), koxd's memory over time, and whether every
event arrived once in order (after dropping duplicates by sequence number).

A presentation's time is the simulator's start (the moment it printed its
pseudo-terminal, about a millisecond after its clock started) plus its
offset, so latencies are low by at most that. Everything runs on this
machine, on loopback addresses only, and stops by itself.
"""
import argparse
import json
import os
import random
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS  # utime + stime


def rss_kib(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE // 1024


def schedule(rng, seconds):
    """(offset ms, stay ms) of the presentations of one reader."""
    out, t = [], 1500 + rng.randint(0, 1000)
    while t < seconds * 1000:
        stay = rng.randint(300, 600)
        out.append((t, stay))
        t += stay + rng.randint(500, 1500)
    return out


def start_sim(kox_sim, link, plan, rng, env):
    args = [kox_sim, "--link", link, "--no-autoread"]
    uids = []
    for i, (at, stay) in enumerate(plan):
        uid = "%08X" % rng.getrandbits(32)
        uids.append(uid)
        args += ["--card", f"c{i}={uid}", "--present", f"c{i}@{at}+{stay}"]
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    p.stdout.readline()
    return p, time.time(), uids


def percentile(values, p):
    if not values:
        return 0.0
    v = sorted(values)
    return v[min(len(v) - 1, int(p * (len(v) - 1) + 0.5))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    ap.add_argument("--readers", type=int, default=64, help="readers per gateway")
    ap.add_argument("--gateways", type=int, default=1)
    ap.add_argument("--seconds", type=int, default=60, help="how long cards arrive")
    ap.add_argument("--poll-interval", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--json", help="write the figures to this file too")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    kox_sim = os.path.join(build, "sim/server/kox-sim")
    koxd = os.path.join(build, "koxd/koxd")
    work = tempfile.mkdtemp(prefix="koxd-scale-")
    env = dict(os.environ, HOME=work, KOX_LOGS="disabled")
    rng = random.Random(args.seed)
    procs = []
    try:
        port = free_port()
        with open(f"{work}/mosquitto.conf", "w") as f:
            f.write(f"listener {port} 127.0.0.1\nallow_anonymous true\npersistence false\n"
                    "max_queued_messages 100000\n")
        broker = subprocess.Popen(["mosquitto", "-c", f"{work}/mosquitto.conf"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        procs.append(broker)
        time.sleep(0.3)

        received = []  # (time, topic, payload)
        lock = threading.Lock()

        def on_message(client, userdata, msg):
            now = time.time()
            with lock:
                received.append((now, msg.topic, msg.payload))

        sub = mqtt.Client(client_id="scale-watcher", protocol=mqtt.MQTTv5)
        sub.on_message = on_message
        sub.on_connect = lambda c, u, f, rc, p: c.subscribe("kox/+/+/+/card", qos=1)
        sub.connect("127.0.0.1", port)
        sub.loop_start()
        time.sleep(0.3)

        # Readers first (their schedules start 1.5 s or more after them), then
        # the gateways; the presentations are known to the millisecond.
        presented = {}  # (gateway, reader) -> [(time, uid)]
        sims_per_gateway = []
        for g in range(args.gateways):
            readers = []
            for r in range(args.readers):
                plan = schedule(rng, args.seconds)
                link = f"{work}/g{g}r{r}"
                p, started, uids = start_sim(kox_sim, link, plan, rng, env)
                procs.append(p)
                presented[(f"gw{g}", f"r{r}")] = [(started + at / 1000, uid)
                                                  for (at, _), uid in zip(plan, uids)]
                readers.append(link)
            sims_per_gateway.append(readers)
        gateways = []
        for g, links in enumerate(sims_per_gateway):
            conf = (f'[gateway]\nsite = "bench"\nid = "gw{g}"\nspool = "{work}/spool{g}"\n'
                    f'poll_interval = {args.poll_interval}\nstats_interval = 10\n'
                    f'[broker]\nhost = "127.0.0.1"\nport = {port}\n')
            for r, link in enumerate(links):
                conf += f'[[reader]]\nname = "r{r}"\nport = "{link}"\nautoread = false\n'
            with open(f"{work}/koxd{g}.toml", "w") as f:
                f.write(conf)
            log = open(f"{work}/koxd{g}.log", "w")
            p = subprocess.Popen([koxd, "--config", f"{work}/koxd{g}.toml"], stdout=log,
                                 stderr=log, env=env)
            procs.append(p)
            gateways.append(p)
        started = time.time()
        cpu0 = [cpu_seconds(p.pid) for p in gateways]
        memory = []  # (seconds, [rss KiB per gateway])
        end = started + args.seconds + 3
        while time.time() < end:
            memory.append((round(time.time() - started), [rss_kib(p.pid) for p in gateways]))
            time.sleep(min(10, max(0.1, end - time.time())))
        time.sleep(2)
        cpu = [cpu_seconds(p.pid) - c for p, c in zip(gateways, cpu0)]
        memory.append((round(time.time() - started), [rss_kib(p.pid) for p in gateways]))

        with lock:
            got = list(received)
        latencies, events, duplicates, out_of_order, missing = [], 0, 0, 0, 0
        by_reader = {}
        for t, topic, payload in got:
            e = json.loads(payload)
            by_reader.setdefault((e["gateway"], e["reader"]), []).append((t, e))
        for key, plan in presented.items():
            last, seen = 0, []
            for t, e in by_reader.get(key, []):
                if e["seq"] <= last:
                    duplicates += 1
                    continue
                if e["seq"] != last + 1:
                    out_of_order += 1
                last = e["seq"]
                seen.append((t, e))
            events += len(seen)
            entered = [(t, e["uid"]) for t, e in seen if e["event"] == "entered"]
            wanted = {uid: at for at, uid in plan if at < started + args.seconds}
            for t, uid in entered:
                if uid in wanted:
                    latencies.append((t - wanted.pop(uid)) * 1000)
            missing += sum(1 for at in wanted.values() if at > started + 0.5)
        window = args.seconds
        total_cpu = sum(cpu)
        figures = {
            "readers": args.readers * args.gateways,
            "gateways": args.gateways,
            "seconds": args.seconds,
            "poll_interval_ms": args.poll_interval,
            "events": events,
            "events_per_s": round(events / window, 1),
            "koxd_cpu_s": [round(c, 2) for c in cpu],
            "cpu_ms_per_event": round(total_cpu * 1000 / max(events, 1), 3),
            "koxd_cpu_share_of_one_core": round(total_cpu / window / args.gateways, 3),
            "latency_ms": {"count": len(latencies),
                           "p50": round(percentile(latencies, 0.5), 1),
                           "p99": round(percentile(latencies, 0.99), 1),
                           "max": round(max(latencies or [0]), 1),
                           "mean": round(statistics.mean(latencies or [0]), 1)},
            "presentations_not_seen": missing,
            "duplicates_dropped": duplicates,
            "sequence_breaks": out_of_order,
            "rss_kib": memory,
        }
        print(json.dumps(figures, indent=1))
        if args.json:
            with open(args.json, "w") as f:
                json.dump(figures, f, indent=1)
        sub.loop_stop()
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in procs:
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
