#!/usr/bin/python3
"""Every card kind through pcscd: kox-sim presents a MIFARE Classic 1K card,
an NTAG213, an ISO 15693 label, a type B card and an ISO 14443-4 card one
after the other; a PC/SC application (pyscard) powers each up as it comes,
checks its ATR against the values PC/SC clients know and works its memory
with the storage-card pseudo-APDUs; pcsc_scan and opensc-tool see the same
reader and card; the reader's attributes come through SCardGetAttrib. The
daemon's home holds a log directory that the library's default mode would
write into: a PIN sent through the handler must appear in no file under it.

Usage: pcscd_cards_test.py KOX_SIM LIBIFDKOX
Exit 77 (skipped) without root, pcscd or pyscard, or while another pcscd runs.
"""
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pcscd_test as base  # noqa: E402
from pcscd_test import expect, skip, wait_for  # noqa: E402



def with_tck(head):
    """An ATR: `head` (hex) and its check byte, the XOR of all bytes after TS."""
    atr = bytes.fromhex(head)
    tck = 0
    for b in atr[1:]:
        tck ^= b
    return atr + bytes([tck])


# The MIFARE 1K and Ultralight ATRs as PC/SC clients know them.
ATR_MIFARE_1K = bytes.fromhex("3B8F8001804F0CA000000306030001000000006A")
ATR_ULTRALIGHT = bytes.fromhex("3B8F8001804F0CA0000003060300030000000068")
ATR_LABEL = with_tck("3B8F8001804F0CA0000003060B000000000000")
ATR_TYPE_B = with_tck("3B88800111223344008181" "00")
PIN = "31323334"
# Card, kox-sim option, when it arrives and how long it stays (ms after the
# simulator's start; the first one waits for pcscd to come up).
CARDS = [
    ("m", ["--card", "m=A1B2C3D4,type=mifare1k"], 3000, 9000),
    ("n", ["--card", "n=04112233445566,type=ntag213"], 13000, 4000),
    ("l", ["--label", "l=E004010203040506,blocks=28"], 18000, 4000),
    ("b", ["--card", "b=0A0B0C0D,type=iso14443b,app-data=11223344"], 23000, 4000),
    ("p", ["--card", f"p=04A1B2C3D4E5F6,type=iso14443-4a,pin={PIN}"], 28000, 4000),
]
SELECT_APP = [0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01]
OK = [0x90, 0x00]


def hexes(data):
    return bytes(data).hex(" ").upper()


class Card:
    """A connected card: APDUs in, response APDUs out."""

    def __init__(self, sc, context, reader):
        self.sc = sc
        rc, self.handle, self.protocol = sc.SCardConnect(
            context, reader, sc.SCARD_SHARE_SHARED, sc.SCARD_PROTOCOL_T0 | sc.SCARD_PROTOCOL_T1)
        expect(rc == 0, f"connect: {sc.SCardGetErrorMessage(rc)}")
        rc, _, _, _, atr = sc.SCardStatus(self.handle)
        expect(rc == 0, f"status: {sc.SCardGetErrorMessage(rc)}")
        self.atr = bytes(atr)

    def transmit(self, apdu):
        rc, response = self.sc.SCardTransmit(self.handle, self.protocol, apdu)
        expect(rc == 0, f"transmit {hexes(apdu)}: {self.sc.SCardGetErrorMessage(rc)}")
        return list(response)

    def check(self, apdu, answer, what):
        got = self.transmit(apdu)
        expect(got == answer, f"{what}: {hexes(apdu)} answered {hexes(got)}, not {hexes(answer)}")

    def attribute(self, attribute):
        rc, value = self.sc.SCardGetAttrib(self.handle, attribute)
        expect(rc == 0, f"attribute {attribute:#x}: {self.sc.SCardGetErrorMessage(rc)}")
        return bytes(value)

    def disconnect(self):
        self.sc.SCardDisconnect(self.handle, self.sc.SCARD_LEAVE_CARD)


def load_key(slot, key):
    return [0xFF, 0x82, 0x00, slot, 0x06] + list(key)


def authenticate(block, key_type, slot):
    return [0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, block, key_type, slot]


def read(block, le):
    return [0xFF, 0xB0, 0x00, block, le]


def update(block, data):
    return [0xFF, 0xD6, 0x00, block, len(data)] + list(data)


def text(value):
    return value.rstrip(b"\0").decode()


def mifare_classic(card, sc):
    expect(card.atr == ATR_MIFARE_1K, f"MIFARE 1K ATR {hexes(card.atr)}")
    card.check([0xFF, 0xCA, 0x00, 0x00, 0x00], [0xA1, 0xB2, 0xC3, 0xD4] + OK, "UID")
    card.check(read(8, 16), [0x69, 0x82], "read without authentication")
    card.check(load_key(1, bytes.fromhex("A0A1A2A3A4A5")), OK, "load a wrong key")
    card.check(authenticate(4, 0x60, 1), [0x63, 0x00], "authentication with a wrong key")
    card.check(load_key(0, b"\xFF" * 6), OK, "load the transport key")
    card.check(authenticate(4, 0x60, 0), OK, "authentication with key A")
    card.check(read(4, 16), [0] * 16 + OK, "read of an empty block")
    block = list(range(0x10, 0x20))
    card.check(update(4, block), OK, "update")
    card.check(read(4, 16), block + OK, "read back")
    card.check([0xFF, 0x88, 0x00, 0x08, 0x61, 0x00], OK, "the older AUTHENTICATE, key B")
    card.check(read(8, 16), [0] * 16 + OK, "read of sector 2")
    # The reader's attributes.
    expect(text(card.attribute(sc.SCARD_ATTR_VENDOR_NAME)) == "KOX", "vendor name")
    expect(text(card.attribute(sc.SCARD_ATTR_VENDOR_IFD_TYPE)) == "KOX-SIM", "model")
    version = int.from_bytes(card.attribute(sc.SCARD_ATTR_VENDOR_IFD_VERSION)[:4], "little")
    expect(version == 0x04020000, f"version {version:#x}")
    expect(text(card.attribute(sc.SCARD_ATTR_VENDOR_IFD_SERIAL_NO)) == "0001", "serial number")
    expect(card.attribute(sc.SCARD_ATTR_ICC_TYPE_PER_ATR) == b"\x05", "type A")
    max_input = int.from_bytes(card.attribute(sc.SCARD_ATTR_MAXINPUT)[:4], "little")
    expect(max_input >= 261, f"largest APDU {max_input}")
    channel = int.from_bytes(card.attribute(sc.SCARD_ATTR_CHANNEL_ID)[:4], "little")
    expect(channel >> 16 == 0x0001, f"a serial line's channel id {channel:#x}")


def ntag(card, sc):
    expect(card.atr == ATR_ULTRALIGHT, f"Ultralight-family ATR {hexes(card.atr)}")
    card.check(read(3, 4), [0xE1, 0x10, 0x12, 0x00] + OK, "the capability container")
    card.check(update(4, [0xCA, 0xFE, 0xBA, 0xBE]), OK, "write of page 4")
    card.check(read(4, 16), [0xCA, 0xFE, 0xBA, 0xBE] + [0] * 12 + OK, "pages 4 to 7")
    card.check(read(45, 16), [0x6A, 0x82], "past NTAG213's 45 pages")


def label(card, sc):
    expect(card.atr == ATR_LABEL, f"ISO 15693 ATR {hexes(card.atr)}")
    card.check([0xFF, 0xCA, 0x00, 0x00, 0x00], list(bytes.fromhex("0605040302" "0104E0")) + OK,
               "UID, least significant byte first")
    card.check(update(2, [1, 2, 3, 4]), OK, "write of block 2")
    card.check(read(2, 0), [1, 2, 3, 4] + OK, "read of block 2")
    expect(card.attribute(sc.SCARD_ATTR_ICC_TYPE_PER_ATR) == b"\x07", "ISO 15693")


def type_b(card, sc):
    expect(card.atr == ATR_TYPE_B, f"type B ATR {hexes(card.atr)}")
    card.check(SELECT_APP, OK, "type B APDU")
    card.check([0xFF, 0xCA, 0x00, 0x00, 0x00], [0x0A, 0x0B, 0x0C, 0x0D] + OK, "PUPI")
    expect(card.attribute(sc.SCARD_ATTR_ICC_TYPE_PER_ATR) == b"\x06", "type B")


def pin_card(card, sc):
    atr = card.atr
    expect(atr[0] == 0x3B and atr[1] & 0xF0 == 0x80 and atr[2:4] == b"\x80\x01"
           and len(atr) == 5 + (atr[1] & 0x0F), f"ISO 14443-4 ATR {hexes(atr)}")
    card.check(SELECT_APP, OK, "SELECT")
    card.check([0x00, 0x20, 0x00, 0x00, 0x04] + list(bytes.fromhex(PIN)), OK, "VERIFY")


CHECKS = {"m": mifare_classic, "n": ntag, "l": label, "b": type_b, "p": pin_card}


def run_tools(reader):
    """pcsc_scan and opensc-tool against the same pcscd, the MIFARE card in."""
    scan = subprocess.run(["pcsc_scan", "-r"], capture_output=True, text=True, timeout=30)
    expect(reader in scan.stdout, f"pcsc_scan -r does not list the reader:\n{scan.stdout}")
    scan = subprocess.run(["pcsc_scan", "-c"], capture_output=True, text=True, timeout=30)
    expect(hexes(ATR_MIFARE_1K) in scan.stdout.upper(), f"pcsc_scan -c:\n{scan.stdout}")
    opensc = subprocess.run(["opensc-tool", "-r", reader, "-a"], capture_output=True, text=True,
                            timeout=30)
    got = opensc.stdout.strip().upper().replace(":", " ")
    expect(opensc.returncode == 0 and hexes(ATR_MIFARE_1K) in got,
           f"opensc-tool -a: {opensc.stdout} {opensc.stderr}")


def run_application(kinds_left):
    import smartcard.scard as sc

    context, reader = base.context_and_reader(sc)
    for kind in kinds_left:
        wait_for(f"card {kind} to arrive",
                 lambda: base.reader_state(sc, context, reader, 200) & sc.SCARD_STATE_PRESENT, 30)
        card = Card(sc, context, reader)
        try:
            CHECKS[kind](card, sc)
        finally:
            card.disconnect()
        if kind == "m":
            run_tools(reader)
        print(f"card {kind}: ok")
        wait_for(f"card {kind} to leave",
                 lambda: base.reader_state(sc, context, reader, 200) & sc.SCARD_STATE_EMPTY, 30)
    sc.SCardReleaseContext(context)


def files_holding(root, needles):
    found = []
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                data = f.read().upper()
            if any(n in data for n in needles):
                found.append(path)
    return found


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    sim, handler = sys.argv[1], os.path.abspath(sys.argv[2])
    if os.geteuid() != 0:
        skip("pcscd needs root for /run/pcscd")
    for tool in ("pcscd", "pcsc_scan", "opensc-tool"):
        if subprocess.run(["sh", "-c", f"command -v {tool}"], capture_output=True).returncode:
            skip(f"{tool} is not installed")
    try:
        import smartcard.scard  # noqa: F401
    except ImportError:
        skip("pyscard (python3-pyscard) is not installed")
    machine_lock = base.take_machine_lock()
    if base.pcscd_running():
        skip("another pcscd is running")

    procs = base.Processes()
    with tempfile.TemporaryDirectory() as work:
        try:
            args = [sim]
            for kind, option, arrives, stays in CARDS:
                args += option + ["--present", f"{kind}@{arrives}+{stays}"]
            child = procs.start(args, stdout=subprocess.PIPE, text=True,
                                env=dict(os.environ, KOX_LOGS="disabled"))
            port = child.stdout.readline().strip()
            expect(port, "kox-sim printed no port")
            config = base.handler_config(work, False, "")
            # The library's default mode logs into an existing day directory.
            home = os.path.join(work, "home")
            today = time.strftime("%Y-%m-%d")
            os.makedirs(os.path.join(home, "kox-logs", today))
            os.makedirs(os.path.join(home, f"kox-logs-{today}"))
            pcscd = base.start_pcscd(procs, work, port, handler, config,
                                     {"HOME": home, "KOX_LOGS": None})
            started = time.monotonic()
            run_application([kind for kind, *_ in CARDS])
            expect(pcscd.poll() is None, "pcscd ended during the test")
            leaks = files_holding(home, [PIN.encode(), b"31 32 33 34"])
            expect(not leaks, f"the PIN is in {leaks}")
            logs = [os.path.join(d, n) for d, _, names in os.walk(home) for n in names]
            expect(not logs, f"logs under the home: {logs}")
            print(f"ok ({time.monotonic() - started:.0f} s)")
            return 0
        except AssertionError as failure:
            return base.report_failure(failure, work)
        finally:
            # The next test may start its pcscd once ours has ended.
            procs.stop_all()
            machine_lock.close()


if __name__ == "__main__":
    sys.exit(main())
