"""The example script against kox-sim."""

import os
import subprocess
import sys
from pathlib import Path

from conftest import KEY

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "reader_info.py"


def run_example(*args, env=None):
    full_env = {**os.environ, "PYTHONPATH": str(ROOT / "python"), **(env or {})}
    return subprocess.run([sys.executable, str(EXAMPLE), *args], capture_output=True, text=True,
                          env=full_env, timeout=60)


def test_the_example_shows_a_serial_reader(sim_port):
    done = run_example(sim_port)
    assert done.returncode == 0, done.stderr
    assert "info:" in done.stdout
    assert "config 0102/03: aabb" in done.stdout


def test_the_example_uses_the_secure_channel_with_a_key(start_sim):
    port = start_sim("--secure", env={"KOX_SIM_SEC_KEY1": KEY.hex()}).line
    done = run_example(port, env={"KOX_DEMO_KEY": KEY.hex()})
    assert done.returncode == 0, done.stderr
    wrong = run_example(port, env={"KOX_DEMO_KEY": "00" * 16})
    assert wrong.returncode == 1
    assert "KOX_ERR_INVALID_KEY" in wrong.stderr


def test_the_example_explains_itself_and_refuses_unknown_options():
    done = run_example("--help")
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("usage: reader_info.py [-h] [reader]")
    assert "usb:<serial number>" in done.stdout
    wrong = run_example("--baud", "9600")
    assert wrong.returncode == 2
    assert "unrecognized arguments: --baud" in wrong.stderr
