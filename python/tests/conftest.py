"""Fixtures: the package from this tree, kox-sim on a pseudo-terminal and as
a virtual USB reader.

Environment (set by CTest): KOX_LIB_PATH, the library to load; KOX_NATIVE_PATH,
the build's compiled module kox._native; KOX_SIM_PATH, the kox-sim program;
the USB tests need the hidapi stand-in preloaded (LD_PRELOAD) and are skipped
without it.
"""

from __future__ import annotations

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path
from typing import Iterator, List

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

from kox import _lib  # noqa: E402

SIM = os.environ.get("KOX_SIM_PATH", "kox-sim")
KEY = bytes(range(0x40, 0x50))


class Sim:
    """A running kox-sim; ``line`` is the first line it printed."""

    def __init__(self, args: List[str], env: dict) -> None:
        self.process = subprocess.Popen([SIM, *args], stdout=subprocess.PIPE, text=True,
                                        env={**os.environ, **env})
        assert self.process.stdout is not None
        self.line = self.process.stdout.readline().strip()
        if not self.line:
            self.stop()
            pytest.fail(f"kox-sim {' '.join(args)} did not start")

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process.stdout:
            self.process.stdout.close()


@pytest.fixture
def start_sim() -> Iterator:
    """Starts kox-sim with the given arguments; stopped at the test's end."""
    started: List[Sim] = []

    def start(*args: str, env: dict | None = None) -> Sim:
        sim = Sim(list(args), env or {})
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture(params=["native", "ctypes"])
def command_path(request, monkeypatch) -> str:
    """Readers opened in the test run exec on the compiled module, then on the
    ctypes fallback; the compiled one must load where the build made it."""
    if request.param == "ctypes":
        monkeypatch.setattr(_lib, "native", lambda: None)
    elif _lib.native() is None:
        if os.environ.get(_lib.NATIVE_PATH_VARIABLE):
            pytest.fail("kox._native did not load")
        pytest.skip("kox._native is not built")
    return request.param


@pytest.fixture
def sim_port(start_sim) -> str:
    """The pseudo-terminal of a plain kox-sim."""
    return start_sim("--config", "0x0102/3=AABB").line


@pytest.fixture
def usb_dir() -> Iterator[str]:
    """A private socket directory for virtual USB readers, in use by this process."""
    if "hidsim_preload" not in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("the hidapi stand-in is not preloaded")
    with tempfile.TemporaryDirectory() as path:
        os.chmod(path, 0o700)
        old = os.environ.get("KOX_SIM_USB_DIR")
        os.environ["KOX_SIM_USB_DIR"] = path
        yield path
        if old is None:
            del os.environ["KOX_SIM_USB_DIR"]
        else:
            os.environ["KOX_SIM_USB_DIR"] = old


@pytest.fixture
def start_usb_reader(start_sim, usb_dir):
    """Starts a virtual USB reader with a serial number; waits for its socket."""

    def start(serial: int, *args: str) -> Sim:
        sim = start_sim("--usb", str(serial), *args, env={"KOX_SIM_USB_DIR": usb_dir})
        sock = Path(usb_dir) / f"{serial}.sock"
        deadline = time.monotonic() + 30
        while not sock.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        assert sock.exists(), "the virtual reader did not come up"
        return sim

    return start
