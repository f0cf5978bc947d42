#!/usr/bin/python3
"""Lists the connected USB readers, then shows one reader's information and a
configuration value, optionally through the secure channel.

    examples/reader_info.py                      # list USB readers
    examples/reader_info.py /dev/ttyUSB0         # a serial reader
    examples/reader_info.py usb:12345678         # a USB reader
    KOX_DEMO_KEY=<32 hex digits> examples/reader_info.py PORT   # encrypted

Use the installed package (pip install ./python) or run from the tree with
PYTHONPATH=python KOX_LIB_PATH=build/kox_lib/libkox_lib.so.
"""

import argparse
import os
import sys

import kox


def open_reader(target: str) -> kox.Reader:
    key_hex = os.environ.get("KOX_DEMO_KEY")
    key = bytes.fromhex(key_hex) if key_hex else None
    if target.startswith("usb:"):
        return kox.open(usb=int(target[4:]), key=key, level=1)
    return kox.open(target, baud=115200, key=key, level=1)


def parse_arguments() -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        description="Lists the connected USB readers, or shows one reader's information and "
                    "configuration value 0102/03. With KOX_DEMO_KEY set (32 hex digits) every "
                    "command runs through the secure channel of security level 1.")
    parser.add_argument("reader", nargs="?",
                        help="a serial port (/dev/ttyUSB0) or usb:<serial number>; "
                             "without one the USB readers are listed")
    return parser.parse_args()


def main() -> int:
    target = parse_arguments().reader
    if target is None:
        for info in kox.readers():
            print(f"usb:{info.serial_number}  {info.product or ''}  {info.path or ''}")
        return 0
    try:
        with open_reader(target) as reader:
            with reader.annotate("Reader information"):
                print("info:", reader.get_info())
                try:
                    print("config 0102/03:", reader.cfg_get(0x0102, 0x03).hex())
                except kox.ReaderStatus as error:
                    print("config 0102/03:", error.name)
            if reader.log_path:
                print("log:", reader.log_path)
    except kox.KoxError as error:
        print(f"{target}: {error}", file=sys.stderr)
        if error.description:
            print(error.description, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
