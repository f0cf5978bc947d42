"""Reader.exec("Sys.GetInfo") against the same command from C, over the same
in-process reader and stack, in one process.

Batches of each take turns; the script prints each side's CPU time per
command and their ratio as medians with ranges over the rounds, and as a
third side the bare ctypes call Reader.exec makes (kox_exec_cmd with the
same eight arguments, nothing around it): the floor of any ctypes binding. Run by the
CMake target kox_bench_python, which sets KOX_LIB_PATH (the library) and
KOX_BENCH_READER (the reader's shared library, in_process_reader.cpp).
"""

from __future__ import annotations

import argparse
import ctypes
import os
import statistics
import sys
import time
from pathlib import Path
from typing import Callable, List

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

    reader = Reader(helper.kox_bench_reader(), None, 1, False, False, None)._open()
    buffer = ctypes.create_string_buffer(MAX_PAYLOAD)
    if len(reader.exec("Sys.GetInfo")) != kox.reader.SYS_INFO_LEN:
        print("the first command failed", file=sys.stderr)
        return 1

    batch = args.batch
    exec_ = reader.exec
    stack = reader._stack

    def python_batch() -> None:
        for _ in range(batch):
            exec_("Sys.GetInfo")

    call = reader._exec_cmd
    stack_arg, length_ref = reader._stack_arg, reader._length_ref

    def ctypes_batch() -> None:
        for _ in range(batch):
            call(stack_arg, GET_INFO, b"", 0, buffer, MAX_PAYLOAD, length_ref, TIMEOUT)

    def c_batch() -> None:
        if helper.kox_bench_exec_loop(stack, GET_INFO, batch, buffer, MAX_PAYLOAD, TIMEOUT):
            raise RuntimeError("a command from C failed")

    python_ns: List[float] = []
    ctypes_ns: List[float] = []
    c_ns: List[float] = []
    for _ in range(args.rounds):
        python_ns.append(per_run_ns(python_batch, batch))
        ctypes_ns.append(per_run_ns(ctypes_batch, batch))
        c_ns.append(per_run_ns(c_batch, batch))
    ratios = [p / c for p, c in zip(python_ns, c_ns)]
    floor_ratios = [f / c for f, c in zip(ctypes_ns, c_ns)]
    reader.close()

    print(f"Reader.exec(\"Sys.GetInfo\"), {args.rounds} rounds of {batch} commands, "
          f"CPU time per command:")
    print(f"  Python  {summary(python_ns, ' ns', 0)}")
    print(f"  C       {summary(c_ns, ' ns', 0)}")
    print(f"  ctypes call alone {summary(ctypes_ns, ' ns', 0)}")
    print(f"  Python/C {summary(ratios, 'x', 2)}")
    print(f"  ctypes call alone/C {summary(floor_ratios, 'x', 2)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
