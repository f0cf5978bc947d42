"""Loads libkox_lib.so and declares the C functions the package calls.

The library is found through ``KOX_LIB_PATH`` (a file name, for a build tree
or an unusual install), else by the dynamic loader (``libkox_lib.so.4``).
The compiled helper ``kox._native`` (optional) is found through
``KOX_NATIVE_PATH`` (its file, for a build tree), else next to this module.
"""

from __future__ import annotations

import ctypes
import importlib.machinery
import importlib.util
import os
from types import ModuleType
from typing import Any, Optional

SONAME = "libkox_lib.so.4"
LIB_PATH_VARIABLE = "KOX_LIB_PATH"
NATIVE_PATH_VARIABLE = "KOX_NATIVE_PATH"

errcode = ctypes.c_uint32
protocol_p = ctypes.c_void_p


class Frame(ctypes.Structure):
    """kox_frame: a growable byte buffer owned by the library."""

    _fields_ = [
        ("data", ctypes.POINTER(ctypes.c_uint8)),
        ("len", ctypes.c_uint32),
        ("capacity", ctypes.c_uint32),
    ]

    def to_bytes(self) -> bytes:
        if not self.data or self.len == 0 or self.len == 0xFFFFFFFF:
            return b""
        return ctypes.string_at(self.data, self.len)


class ProtocolHead(ctypes.Structure):
    """The public head of kox_protocol, up to the received frame."""

    _fields_ = [
        ("_slots", ctypes.c_uint8 * 88),
        ("send_frm", Frame),
        ("recv_frm", Frame),
        ("recv_time", ctypes.c_uint32),
    ]


# name: (result type, argument types)
_PROTOTYPES: dict[str, tuple[Any, list[Any]]] = {
    "kox_create": (protocol_p, []),
    "kox_destroy": (errcode, [protocol_p]),
    "kox_open": (errcode, [protocol_p]),
    "kox_close": (errcode, [protocol_p]),
    "kox_set_io": (errcode, [protocol_p, protocol_p]),
    "kox_set_crypto": (errcode, [protocol_p, protocol_p]),
    "kox_create_rs232": (protocol_p, [ctypes.c_char_p, ctypes.c_uint32, ctypes.c_char]),
    "kox_create_usb_hid": (protocol_p, [ctypes.c_int64]),
    "kox_create_connection": (errcode, [ctypes.c_char_p, ctypes.POINTER(protocol_p)]),
    "kox_create_secure_channel": (protocol_p, [ctypes.c_int, ctypes.c_char_p, ctypes.c_uint32]),
    "kox_exec_cmd": (
        errcode,
        [protocol_p, ctypes.c_uint16, ctypes.c_char_p, ctypes.c_uint32, ctypes.c_void_p,
         ctypes.c_uint32, ctypes.POINTER(ctypes.c_uint32), ctypes.c_uint32],
    ),
    "kox_exec_Sys_GetInfo": (errcode, [protocol_p, ctypes.c_void_p]),
    "kox_exec_Sys_CfgGetValue": (
        errcode,
        [protocol_p, ctypes.c_uint16, ctypes.c_uint8, ctypes.c_void_p, ctypes.c_uint32,
         ctypes.POINTER(ctypes.c_uint32)],
    ),
    "kox_exec_Sys_CfgSetValue": (
        errcode, [protocol_p, ctypes.c_uint16, ctypes.c_uint8, ctypes.c_char_p, ctypes.c_uint32]
    ),
    "kox_exec_AR_GetMessage": (
        errcode,
        [protocol_p, ctypes.POINTER(ctypes.c_uint8), ctypes.c_void_p, ctypes.c_uint32,
         ctypes.POINTER(ctypes.c_uint32)],
    ),
    "kox_ioiter_create": (ctypes.c_void_p, []),
    "kox_ioiter_next": (errcode, [ctypes.c_void_p, ctypes.POINTER(protocol_p)]),
    "kox_ioiter_destroy": (None, [ctypes.POINTER(ctypes.c_void_p)]),
    "kox_get_io_id": (
        errcode, [protocol_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(Frame)]
    ),
    "kox_get_friendly_name": (errcode, [protocol_p, ctypes.POINTER(ctypes.c_char_p)]),
    "kox_frame_init": (None, [ctypes.POINTER(Frame)]),
    "kox_frame_deinit": (None, [ctypes.POINTER(Frame)]),
    "kox_map_errcode": (ctypes.c_char_p, [errcode]),
    "kox_map_errcode_to_desc": (ctypes.c_char_p, [errcode]),
    "kox_map_errcode_to_docurl": (ctypes.c_char_p, [errcode]),
    "kox_map_cmdcode": (ctypes.c_char_p, [ctypes.c_uint]),
    "kox_map_cmdcode_to_docurl": (ctypes.c_char_p, [ctypes.c_uint]),
    "kox_get_log_path": (ctypes.c_char_p, [protocol_p, ctypes.c_void_p]),
    "kox_set_log_path": (errcode, [protocol_p, ctypes.c_char_p]),
    "kox_annotation_start": (None, [protocol_p]),
    "kox_annotation_end": (None, [protocol_p, ctypes.c_bool, ctypes.c_char_p]),
    "kox_get_version": (ctypes.c_char_p, []),
}

_lib: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library with its prototypes; loaded on first use."""
    global _lib
    if _lib is None:
        path = os.environ.get(LIB_PATH_VARIABLE) or SONAME
        try:
            lib = ctypes.CDLL(path)
        except OSError as error:
            raise ImportError(
                f"cannot load {path}: install kox_lib or set {LIB_PATH_VARIABLE}"
            ) from error
        for name, (restype, argtypes) in _PROTOTYPES.items():
            function = getattr(lib, name)
            function.restype = restype
            function.argtypes = argtypes
        _lib = lib
    return _lib


def untyped(name: str, restype: Any) -> Any:
    """A second handle on the C function ``name`` without argument types, for
    a hot path that checks its arguments itself (``Reader.exec``): ctypes then
    converts nothing, where each declared argument costs about as much as the
    in-process command itself. Pass only ctypes objects, ``bytes``, None and
    ints of the C int range."""
    function = library()[name]  # a new function object, apart from the typed one
    function.restype = restype
    return function


_native: Optional[ModuleType] = None
_native_looked_up = False


def native() -> Optional[ModuleType]:
    """``kox._native``, the compiled command path of ``Reader.exec``, or None
    when it is not installed (a pip install without a compiler): the package
    then calls the library through ctypes alone. A file named by
    ``KOX_NATIVE_PATH`` that does not load raises ImportError."""
    global _native, _native_looked_up
    if not _native_looked_up:
        path = os.environ.get(NATIVE_PATH_VARIABLE)
        if path:
            loader = importlib.machinery.ExtensionFileLoader("kox._native", path)
            module_info = importlib.util.spec_from_file_location("kox._native", path, loader=loader)
            if module_info is None:
                raise ImportError(f"cannot load {path} (set by {NATIVE_PATH_VARIABLE})")
            module = importlib.util.module_from_spec(module_info)
            loader.exec_module(module)
            _native = module
        else:
            try:
                from . import _native as module  # type: ignore[attr-defined]
                _native = module
            except ImportError:
                _native = None
        _native_looked_up = True
    return _native


def text(value: Optional[bytes]) -> Optional[str]:
    """A C string of the library as text (None stays None)."""
    return None if value is None else value.decode("utf-8", "replace")
