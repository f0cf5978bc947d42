#!/usr/bin/python3
"""A client of koxd: prints the card events of a site and sends one command.

    koxd_client.py --host broker --site main-building \
        --command gateway-1/front-door Sys.GetInfo

Subscribes to kox/<site>/+/+/card, keeps the highest sequence number seen per
reader to drop the duplicates that QoS 1 allows, and, with --command, sends
the command to one reader (MQTT 5: response topic and correlation data) and
prints the answer. Uses Debian's python3-paho-mqtt.
"""
import argparse
import json
import os
import ssl
import sys
import uuid

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--host", default="localhost")
    p.add_argument("--port", type=int)
    p.add_argument("--prefix", default="kox")
    p.add_argument("--site", required=True)
    p.add_argument("--ca-file", help="TLS: the CA of the broker's certificate")
    p.add_argument("--username")
    p.add_argument("--password-file", help="the password, read from this file")
    p.add_argument("--command", nargs=2, metavar=("GATEWAY/READER", "NAME"),
                   help="send this command (e.g. Sys.GetInfo) to one reader")
    p.add_argument("--params", default="", help="the command's parameters in hex")
    p.add_argument("--count", type=int, default=0,
                   help="end after this many card events (0: run until Ctrl-C)")
    return p.parse_args()


def main():
    args = parse_args()
    base = f"{args.prefix}/{args.site}"
    answers = f"{base}/clients/{uuid.uuid4().hex}/response"
    correlation = uuid.uuid4().bytes
    last_seq = {}
    seen = [0]

    client = mqtt.Client(protocol=mqtt.MQTTv5)
    if args.ca_file:
        client.tls_set(ca_certs=args.ca_file, tls_version=ssl.PROTOCOL_TLS_CLIENT)
    if args.username:
        password = None
        if args.password_file:
            with open(args.password_file, encoding="utf-8") as f:
                password = f.read().rstrip("\r\n")
        client.username_pw_set(args.username, password)

    def on_connect(client, userdata, flags, reason, properties):
        if reason != 0:
            sys.exit(f"the broker refused the connection: {reason}")
        client.subscribe(f"{base}/+/+/card", qos=1)
        client.subscribe(answers, qos=1)
        if args.command:
            target, name = args.command
            props = Properties(PacketTypes.PUBLISH)
            props.ResponseTopic = answers
            props.CorrelationData = correlation
            request = {"command": name, "params": args.params}
            client.publish(f"{base}/{target}/cmd", json.dumps(request), qos=1, properties=props)

    def on_message(client, userdata, msg):
        if msg.topic == answers:
            if getattr(msg.properties, "CorrelationData", None) == correlation:
                print("answer:", msg.payload.decode())
            return
        event = json.loads(msg.payload)
        reader = msg.topic.rsplit("/", 2)[0]
        if event["seq"] <= last_seq.get(reader, 0):
            return  # a duplicate: QoS 1 delivers at least once
        last_seq[reader] = event["seq"]
        print(f'{event["time"]} {reader} {event["event"]} {event["uid"]} seq {event["seq"]}',
              flush=True)
        seen[0] += 1
        if args.count and seen[0] >= args.count:
            client.disconnect()

    client.on_connect = on_connect
    client.on_message = on_message
    port = args.port or (8883 if args.ca_file else 1883)
    client.connect(args.host, port, properties=None)
    try:
        client.loop_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
