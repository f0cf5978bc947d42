#!/usr/bin/python3
"""End to end through pcscd: kox-sim on a pseudo-terminal, the handler loaded
by a pcscd of the test's own (foreground, own reader.conf.d), and a PC/SC
application (pyscard's low-level API) that sees a simulated ISO 14443-4 card
arrive, talks to it by APDU and sees it leave.

Usage: pcscd_test.py KOX_SIM LIBIFDKOX [--secure | --refused]
With --refused the key file may be read by others: the reader must stay
closed, and pcscd's own log must say why.
Exit 77 (skipped) without root, pcscd or pyscard, or while another pcscd runs.
"""
import fcntl
import os
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
# The reader's name carries the test's process id, so that the test can only
# ever talk to its own reader.
READER = f"KOX simulated reader {os.getpid()}"
UID = "04A1B2C3D4E5F6"
ATS = "08780077024B4F58"
ATR = [0x3B, 0x83, 0x80, 0x01, 0x4B, 0x4F, 0x58, 0x83 ^ 0x80 ^ 0x01 ^ 0x4B ^ 0x4F ^ 0x58]
SELECT_APP = [0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01]
SELECT_FREE_FILE = [0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x02]
SELECT_MISSING_FILE = [0x00, 0xA4, 0x00, 0x0C, 0x02, 0x77, 0x77]
GET_UID = [0xFF, 0xCA, 0x00, 0x00, 0x00]
# The card arrives after the reader is up and leaves while the test waits.
ARRIVES_MS, STAYS_MS = 4000, 10000


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIP)


def take_machine_lock(timeout_s=300):
    """One pcscd per machine (its pid file and socket are fixed): test runs of
    several build trees wait for each other."""
    lock = open("/tmp/kox-pcscd-test.lock", "w")
    deadline = time.monotonic() + timeout_s
    while True:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return lock
        except BlockingIOError:
            if time.monotonic() > deadline:
                skip("another pcscd test kept the machine for too long")
            time.sleep(0.5)


def pid_in_pid_file():
    """The pid in pcscd's pid file (which pcscd pads with NUL bytes), or None."""
    try:
        with open("/run/pcscd/pcscd.pid") as f:
            return int(f.read().replace("\0", "").strip())
    except (OSError, ValueError):
        return None


def pcscd_running():
    pid = pid_in_pid_file()
    try:
        return pid is not None and os.kill(pid, 0) is None
    except OSError:
        return False


def wait_for(what, predicate, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError(f"timed out waiting for {what}")


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


class Processes:
    """Children started by the test, ended by their process ids."""

    def __init__(self):
        self.children = []

    def start(self, args, **kwargs):
        child = subprocess.Popen(args, **kwargs)
        self.children.append(child)
        return child

    def stop_all(self):
        for child in reversed(self.children):
            if child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()


def start_sim(procs, sim, work, secure, key):
    args = [sim, "--card", f"c={UID},type=iso14443-4a,ats={ATS}",
            "--present", f"c@{ARRIVES_MS}+{STAYS_MS}"]
    env = dict(os.environ, KOX_LOGS="disabled")
    if secure:
        args.append("--secure")
        env["KOX_SIM_SEC_KEY1"] = key
    child = procs.start(args, stdout=subprocess.PIPE, text=True, env=env)
    port = child.stdout.readline().strip()
    expect(port, "kox-sim printed no port")
    return port


def handler_config(work, secure, key, key_mode=0o600):
    config = os.path.join(work, "ifdkox.conf")
    with open(config, "w") as f:
        if secure:
            key_file = os.path.join(work, "reader.key")
            fd = os.open(key_file, os.O_WRONLY | os.O_CREAT, 0o600)
            os.write(fd, (key + "\n").encode())
            os.close(fd)
            os.chmod(key_file, key_mode)
            f.write(f"secure_level 1\nkey_file {key_file}\n")
    os.chmod(config, 0o600)
    return config


def start_pcscd(procs, work, port, handler, config, env_changes=None):
    """pcscd in the foreground with the test's reader.conf.d; `env_changes`
    sets (or, with None, removes) variables of its environment."""
    conf_dir = os.path.join(work, "reader.conf.d")
    os.mkdir(conf_dir)
    with open(os.path.join(conf_dir, "kox"), "w") as f:
        f.write(f'FRIENDLYNAME "{READER}"\nDEVICENAME {port}:115200\nLIBPATH {handler}\n')
    env = dict(os.environ, KOX_IFD_CONFIG=config, KOX_LOGS="disabled")
    for name, value in (env_changes or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    log = open(os.path.join(work, "pcscd.log"), "w")
    pcscd = procs.start(["pcscd", "--foreground", "--debug", "--config", conf_dir],
                        stdout=log, stderr=subprocess.STDOUT, env=env)
    # Ours is the pcscd whose pid the pid file holds; one that ends at once
    # found another running.
    wait_for("pcscd to start", lambda: pid_in_pid_file() == pcscd.pid or pcscd.poll() is not None, 30)
    if pcscd.poll() is not None:
        skip("another pcscd took the machine first")
    return pcscd


def reader_state(sc, context, reader, timeout_ms):
    from smartcard.scard import SCardGetStatusChange, SCARD_STATE_UNAWARE
    rc, states = SCardGetStatusChange(context, timeout_ms, [(reader, SCARD_STATE_UNAWARE)])
    return states[0][1] if rc == 0 else 0


def context_and_reader(sc):
    """A PC/SC context once pcscd takes clients, and the name of our reader
    once pcscd lists it."""

    def establish():
        rc, context = sc.SCardEstablishContext(sc.SCARD_SCOPE_USER)
        return context if rc == 0 else None

    context = wait_for("pcscd to take clients", establish, 30)

    def our_reader():
        rc, readers = sc.SCardListReaders(context, [])
        return next((r for r in readers if r.startswith(READER)), None) if rc == 0 else None

    return context, wait_for("pcscd to list the reader", our_reader, 30)


def run_application():
    import smartcard.scard as sc

    context, reader = context_and_reader(sc)
    print(f"reader: {reader}")
    wait_for("the card to arrive",
             lambda: reader_state(sc, context, reader, 200) & sc.SCARD_STATE_PRESENT, 30)

    rc, card, protocol = sc.SCardConnect(context, reader, sc.SCARD_SHARE_SHARED,
                                         sc.SCARD_PROTOCOL_T0 | sc.SCARD_PROTOCOL_T1)
    expect(rc == 0, f"connect: {sc.SCardGetErrorMessage(rc)}")
    rc, _, _, _, atr = sc.SCardStatus(card)
    expect(rc == 0 and list(atr) == ATR, f"ATR {bytes(atr).hex()}")

    def transmit(apdu):
        rc, response = sc.SCardTransmit(card, protocol, apdu)
        expect(rc == 0, f"transmit {bytes(apdu).hex()}: {sc.SCardGetErrorMessage(rc)}")
        return list(response)

    expect(transmit(SELECT_APP) == [0x90, 0x00], "SELECT of the application")
    expect(transmit(SELECT_MISSING_FILE) == [0x6A, 0x82], "a missing file answers 6A82")
    expect(transmit(SELECT_FREE_FILE) == [0x90, 0x00], "SELECT of the file")
    expect(transmit([0x00, 0xD6, 0x00, 0x00, 0x04, 0xCA, 0xFE, 0xBA, 0xBE]) == [0x90, 0x00],
           "UPDATE BINARY")
    expect(transmit([0x00, 0xB0, 0x00, 0x00, 0x04]) == [0xCA, 0xFE, 0xBA, 0xBE, 0x90, 0x00],
           "READ BINARY gives back what was written")
    expect(transmit(GET_UID) == list(bytes.fromhex(UID)) + [0x90, 0x00], "UID by pseudo-APDU")

    wait_for("the card to leave",
             lambda: reader_state(sc, context, reader, 200) & sc.SCARD_STATE_EMPTY, 30)
    rc, _ = sc.SCardTransmit(card, protocol, SELECT_APP)
    expect(rc in (sc.SCARD_W_REMOVED_CARD, sc.SCARD_E_NO_SMARTCARD),
           f"APDU after removal: {sc.SCardGetErrorMessage(rc)}")
    sc.SCardDisconnect(card, sc.SCARD_LEAVE_CARD)
    sc.SCardReleaseContext(context)


def report_failure(failure, work):
    """Prints what failed and the end of pcscd's log; the exit code 1."""
    print(f"FAILED: {failure}")
    log = os.path.join(work, "pcscd.log")
    if os.path.exists(log):
        with open(log) as f:
            print("--- pcscd log (last lines) ---")
            print("".join(f.readlines()[-40:]))
    return 1


def expect_refusal_in_log(log, port):
    """pcscd's own output names the refused reader and the reason."""

    def refusal():
        with open(log) as f:
            return next((line for line in f if "kox ifd:" in line and "refused" in line), None)

    line = wait_for("the refusal in pcscd's log", refusal, 30)
    expect(port in line and "chmod 600" in line, f"the refusal says: {line}")
    print(line.strip())


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    sim, handler = sys.argv[1], os.path.abspath(sys.argv[2])
    refused = "--refused" in sys.argv[3:]
    secure = "--secure" in sys.argv[3:] or refused
    if os.geteuid() != 0:
        skip("pcscd needs root for /run/pcscd")
    if subprocess.run(["sh", "-c", "command -v pcscd"], capture_output=True).returncode:
        skip("pcscd is not installed")
    try:
        import smartcard.scard  # noqa: F401
    except ImportError:
        skip("pyscard (python3-pyscard) is not installed")
    machine_lock = take_machine_lock()
    if pcscd_running():
        skip("another pcscd is running")

    procs = Processes()
    with tempfile.TemporaryDirectory() as work:
        try:
            key = os.urandom(16).hex()
            port = start_sim(procs, sim, work, secure, key)
            config = handler_config(work, secure, key, 0o644 if refused else 0o600)
            pcscd = start_pcscd(procs, work, port, handler, config)
            if refused:
                expect_refusal_in_log(os.path.join(work, "pcscd.log"), port)
                print("ok (refusal in pcscd's log)")
                return 0
            run_application()
            expect(pcscd.poll() is None, "pcscd ended during the test")
            print("ok" + (" (secure channel)" if secure else ""))
            return 0
        except AssertionError as failure:
            return report_failure(failure, work)
        finally:
            # The next test may start its pcscd once ours has ended.
            procs.stop_all()
            machine_lock.close()


if __name__ == "__main__":
    sys.exit(main())
