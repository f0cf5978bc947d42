"""Why a transport could not be opened, as the operating system said
(kox_get_io_error), attached to the exception kox.open raises."""

from __future__ import annotations

import ctypes

from . import _lib
from .errors import KoxError

MAX_PATH = 260  # KOX_MAX_PATH
OPEN_IO = 0x4000000A  # KOX_ERR_OPEN_IO


class _IoError(ctypes.Structure):
    _fields_ = [("os_error", ctypes.c_int), ("text", ctypes.c_char_p),
                ("device", ctypes.c_char * MAX_PATH)]


def with_os_reason(error: KoxError, stack: int) -> KoxError:
    """``error`` with ``errno``, ``strerror`` and ``filename`` set from the
    reason the system gave, and the reason in its message, as koxctl says it."""
    error.errno, error.strerror, error.filename = None, None, None
    if error.code != OPEN_IO:
        return error
    lib = _lib.library()
    get = lib.kox_get_io_error
    get.restype = ctypes.c_uint32
    get.argtypes = [ctypes.c_void_p, ctypes.POINTER(_IoError)]
    record = _IoError()
    if get(stack, ctypes.byref(record)) != 0 or record.os_error == 0:
        return error
    error.errno = record.os_error
    error.strerror = _lib.text(record.text)
    error.filename = record.device.decode("utf-8", "replace")
    error.args = (f"{error.args[0]}: {error.filename}: {error.strerror}",)
    return error
