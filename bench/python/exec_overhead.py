"""Reader.exec("Sys.GetInfo") against the same command from C, over the same
in-process reader and stack, in one process.

Batches of each side take turns; the script prints each side's CPU time per
command and its ratio to C as medians with ranges over the rounds. The sides:
Reader.exec on the compiled module kox._native (what an installed package
uses), Reader.exec on the ctypes fallback (without the module), the bare
ctypes call of the fallback (kox_exec_cmd with its eight arguments, nothing
around it: the floor of any ctypes binding) and the C loop. Run by the CMake
target kox_bench_python, which sets KOX_LIB_PATH (the library),
KOX_NATIVE_PATH (the build's kox._native, when built) and KOX_BENCH_READER
(the reader's shared library, in_process_reader.cpp).
"""

from __future__ import annotations

import argparse
import ctypes
import os
import statistics
import sys
import time
from pathlib import Path
from typing import Callable, Dict, List

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))

import kox  # noqa: E402
from kox import _lib  # noqa: E402
from kox.reader import MAX_PAYLOAD, Reader  # noqa: E402

GET_INFO = 0x0004
TIMEOUT = 1000


def per_run_ns(body: Callable[[], None], runs: int) -> float:
    """Thread CPU time of ``body`` (which does ``runs`` commands) per command."""
    start = time.thread_time_ns()
    body()
    return (time.thread_time_ns() - start) / runs


def summary(values: List[float], unit: str, digits: int) -> str:
    return (f"median {statistics.median(values):.{digits}f}{unit} "
            f"(range {min(values):.{digits}f}-{max(values):.{digits}f})")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=15, help="batches of each side")
    parser.add_argument("--batch", type=int, default=20000, help="commands per batch")
    args = parser.parse_args()

    os.environ["KOX_LOGS"] = "disabled"
    helper = ctypes.CDLL(os.environ["KOX_BENCH_READER"])
    helper.kox_bench_reader.restype = ctypes.c_void_p
    helper.kox_bench_exec_loop.restype = ctypes.c_uint32
    helper.kox_bench_exec_loop.argtypes = [ctypes.c_void_p, ctypes.c_uint16, ctypes.c_uint32,
                                           ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32]
    lib = _lib.library()
    same = ctypes.cast(lib.kox_exec_cmd, ctypes.c_void_p).value
    if same != ctypes.cast(ctypes.CDLL(os.environ["KOX_LIB_PATH"]).kox_exec_cmd,
                           ctypes.c_void_p).value:
        print("the reader's library is not the package's", file=sys.stderr)
        return 1

    native = _lib.native()
    if native is None:
        print("kox._native is not built: Reader.exec runs on ctypes alone", file=sys.stderr)
    # One reader per path, over one in-process reader layer each.
    readers = {"ctypes": open_reader(helper, native_path=False)}
    if native is not None:
        readers["native"] = open_reader(helper, native_path=True)
    for reader in readers.values():
        if len(reader.exec("Sys.GetInfo")) != kox.reader.SYS_INFO_LEN:
            print("the first command failed", file=sys.stderr)
            return 1

    batch = args.batch
    buffer = ctypes.create_string_buffer(MAX_PAYLOAD)
    stack = readers["ctypes"]._stack
    call = _lib.untyped("kox_exec_cmd", _lib.errcode)
    stack_arg = ctypes.c_void_p(stack)
    length = ctypes.c_uint32(0)
    length_ref = ctypes.byref(length)

    def exec_batch(reader: Reader) -> Callable[[], None]:
        exec_ = reader.exec

        def body() -> None:
            for _ in range(batch):
                exec_("Sys.GetInfo")
        return body

    def ctypes_batch() -> None:
        for _ in range(batch):
            call(stack_arg, GET_INFO, b"", 0, buffer, MAX_PAYLOAD, length_ref, TIMEOUT)

    def c_batch() -> None:
        if helper.kox_bench_exec_loop(stack, GET_INFO, batch, buffer, MAX_PAYLOAD, TIMEOUT):
            raise RuntimeError("a command from C failed")

    sides = {f"Reader.exec, {name}": exec_batch(reader) for name, reader in
             sorted(readers.items(), key=lambda item: item[0] != "native")}
    sides["ctypes call alone"] = ctypes_batch
    sides["C"] = c_batch
    times: Dict[str, List[float]] = {name: [] for name in sides}
    for _ in range(args.rounds):
        for name, side in sides.items():
            times[name].append(per_run_ns(side, batch))
    for reader in readers.values():
        reader.close()

    print(f"Sys.GetInfo over the in-process reader, {args.rounds} rounds of {batch} commands, "
          f"CPU time per command and its ratio to C:")
    width = max(len(name) for name in sides)
    for name, values in times.items():
        line = f"  {name:<{width}}  {summary(values, ' ns', 0)}"
        if name != "C":
            ratios = [v / c for v, c in zip(values, times["C"])]
            line += f"   {summary(ratios, 'x', 2)}"
        print(line)
    return 0


def open_reader(helper: ctypes.CDLL, native_path: bool) -> Reader:
    """A Reader over a new in-process reader, on the compiled module or on
    the ctypes fallback."""
    if native_path:
        return Reader(helper.kox_bench_reader(), None, 1, False, False, None)._open()
    looked_up = _lib.native
    _lib.native = lambda: None  # type: ignore[assignment]
    try:
        return Reader(helper.kox_bench_reader(), None, 1, False, False, None)._open()
    finally:
        _lib.native = looked_up  # type: ignore[assignment]


if __name__ == "__main__":
    sys.exit(main())
