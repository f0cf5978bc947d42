"""Readers: opening one over a serial line or USB, running commands on it,
and listing the connected USB readers."""

from __future__ import annotations

import contextlib
import ctypes
from dataclasses import dataclass
from typing import Callable, Dict, Iterator, List, Optional, Tuple, Union

from . import _hidapi, _io_error, _lib
from . import cards as _cards
from .catalog import command_code
from .errors import KoxError, OSFailure, ReaderStatus, check, error_for

SECURE_MAC_ONLY = 1
SECURE_NO_AUTH = 2
SYS_INFO_LEN = 41
CFG_VALUE_MAX_LEN = 128
AR_NO_MESSAGE = 0x00010501
MAX_PAYLOAD = 0xFFFF
DEFAULT_TIMEOUT = 1000

Command = Union[str, int]

# Reader.exec resolves each command name once; any spelling the catalogue
# accepts is kept, up to this many.
_MAX_RESOLVED = 1024
_resolved: Dict[Command, int] = {}
_C_INT_MAX = 0x7FFFFFFF


def _resolve(command: Command) -> int:
    code = command_code(command)
    if len(_resolved) < _MAX_RESOLVED:
        _resolved[command] = code
    return code


@dataclass(frozen=True)
class ReaderInfo:
    """A connected USB reader: pass ``serial_number`` to ``kox.open(usb=...)``."""

    serial_number: int
    product: Optional[str]
    path: Optional[str]
    kind: str = "USB/HID"


class Reader:
    """An opened reader (a stack of the library). Use it in a ``with`` block
    or call :meth:`close`; one thread at a time."""

    def __init__(self, io: int, key: Optional[bytes], level: int, mac_only: bool,
                 no_auth: bool, log: Optional[str]) -> None:
        lib = _lib.library()
        self._lib = lib
        self._stack: Optional[int] = None
        # exec's command path (None once closed): run(code, params, timeout)
        # gives the answer (bytes) or the failed status (int).
        self._run: Optional[Callable[[int, bytes, int], Union[bytes, int]]] = None
        self._buffer = ctypes.create_string_buffer(MAX_PAYLOAD)
        stack = lib.kox_create()
        if not stack:
            if io:
                lib.kox_destroy(io)
            raise error_for(0x20000005, "kox_create")
        self._stack = stack
        try:
            self._configure(io, key, level, mac_only, no_auth, log)
        except BaseException:
            self.close()
            raise
        self._run = _command_path(lib, stack, self._buffer)

    def _configure(self, io: int, key: Optional[bytes], level: int, mac_only: bool,
                   no_auth: bool, log: Optional[str]) -> None:
        lib, stack = self._lib, self._handle()
        check(lib.kox_set_io(stack, io), "kox_set_io")  # takes io even when it fails
        if key is not None:
            if len(key) != 16:
                raise ValueError("the key has 16 bytes")
            flags = (SECURE_MAC_ONLY if mac_only else 0) | (SECURE_NO_AUTH if no_auth else 0)
            channel = lib.kox_create_secure_channel(level, bytes(key), flags)
            if not channel:
                raise ValueError(f"security level {level} outside 1..3")
            check(lib.kox_set_crypto(stack, channel), "kox_set_crypto")
        if log is not None:
            check(lib.kox_set_log_path(stack, log.encode()), "kox_set_log_path")

    def _open(self) -> "Reader":
        try:
            code = self._lib.kox_open(self._handle())
            if code:
                raise _io_error.with_os_reason(error_for(code, "kox_open"), self._handle())
        except BaseException:
            self.close()
            raise
        return self

    def _handle(self) -> int:
        if self._stack is None:
            raise ValueError("the reader is closed")
        return self._stack

    @property
    def closed(self) -> bool:
        """True once :meth:`close` ran."""
        return self._stack is None

    def close(self) -> None:
        """Closes the reader and frees everything the library holds for it."""
        if self._stack is not None:
            stack, self._stack = self._stack, None
            self._run = None
            self._lib.kox_destroy(stack)

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __del__(self) -> None:
        try:
            self.close()
        except Exception:  # interpreter shutdown
            pass

    def _payload(self) -> bytes:
        head = ctypes.cast(self._handle(), ctypes.POINTER(_lib.ProtocolHead)).contents
        return head.recv_frm.to_bytes()

    def _raise(self, code: int, context: str) -> None:
        if code == 0:
            return
        error = error_for(code, context)
        if isinstance(error, ReaderStatus):
            error.payload = self._payload()
        raise error

    def exec(self, command: Command, params: bytes = b"",
             timeout: int = DEFAULT_TIMEOUT) -> bytes:
        """Runs a command, given by name ("Sys.GetInfo") or code, with
        ``params``; ``timeout`` in milliseconds bounds the whole command.
        Returns the reader's answer; raises a :class:`KoxError` subclass
        (:class:`ReaderStatus` for the reader's own error statuses)."""
        run = self._run
        if run is None:
            raise ValueError("the reader is closed")
        code = _resolved.get(command)
        if code is None:
            code = _resolve(command)
        if params.__class__ is not bytes:
            params = _bytes_of(params, "params")
        if timeout.__class__ is not int:
            timeout = int(timeout)
        answer = run(code, params, timeout)
        if answer.__class__ is not bytes:
            self._raise(answer, f"exec {command}")
        return answer

    def get_info(self) -> str:
        """The reader's information record (Sys.GetInfo) as text."""
        info = ctypes.create_string_buffer(SYS_INFO_LEN)
        self._raise(self._lib.kox_exec_Sys_GetInfo(self._handle(), info), "Sys.GetInfo")
        return info.raw.rstrip(b"\0").decode("latin-1")

    def cfg_get(self, key: int, value_id: int) -> bytes:
        """Configuration value ``value_id`` of ``key`` (Sys.CfgGetValue)."""
        value = ctypes.create_string_buffer(CFG_VALUE_MAX_LEN)
        length = ctypes.c_uint32(0)
        rc = self._lib.kox_exec_Sys_CfgGetValue(self._handle(), key, value_id, value,
                                                CFG_VALUE_MAX_LEN, ctypes.byref(length))
        self._raise(rc, "Sys.CfgGetValue")
        return value.raw[: length.value]

    def cfg_set(self, key: int, value_id: int, value: bytes) -> None:
        """Writes configuration value ``value_id`` of ``key`` (Sys.CfgSetValue);
        at most 128 bytes."""
        value = _bytes_of(value, "value")
        if len(value) > CFG_VALUE_MAX_LEN:
            raise ValueError(f"a configuration value has at most {CFG_VALUE_MAX_LEN} bytes")
        rc = self._lib.kox_exec_Sys_CfgSetValue(self._handle(), key, value_id, value, len(value))
        self._raise(rc, "Sys.CfgSetValue")

    def autoread(self) -> Optional[Tuple[int, bytes]]:
        """The next autoread message (AR.GetMessage) as (type, bytes), or
        None when the reader has none."""
        kind = ctypes.c_uint8(0)
        length = ctypes.c_uint32(0)
        rc = self._lib.kox_exec_AR_GetMessage(self._handle(), ctypes.byref(kind), self._buffer,
                                              MAX_PAYLOAD, ctypes.byref(length))
        if rc == AR_NO_MESSAGE:
            return None
        self._raise(rc, "AR.GetMessage")
        return kind.value, self._buffer[: length.value]

    @contextlib.contextmanager
    def annotate(self, caption: str) -> Iterator["Reader"]:
        """Groups the commands of the block under ``caption`` in the traffic
        log; the block is marked failed when it raises."""
        self._lib.kox_annotation_start(self._handle())
        ok = False
        try:
            yield self
            ok = True
        finally:
            if self._stack is not None:
                self._lib.kox_annotation_end(self._stack, ok, caption.encode())

    def cards(self) -> List["_cards.Card"]:
        """Every card in the reader's field (:class:`kox.cards.Card`)."""
        return _cards.scan(self)

    def wait_for_card(self, timeout: Optional[float] = None) -> Optional["_cards.Card"]:
        """The first card in the field within ``timeout`` seconds; None when none came."""
        return _cards.wait_for_card(self, timeout)

    @property
    def log_path(self) -> Optional[str]:
        """The traffic log file the reader writes to, or None."""
        return _lib.text(self._lib.kox_get_log_path(self._handle(), None))


def _bytes_of(value: object, what: str) -> bytes:
    """bytes of a bytes-like ``value``; a TypeError that names ``what`` for text."""
    if isinstance(value, str):
        raise TypeError(f"{what} is bytes, not str (bytes.fromhex('0102') or b'\\x01\\x02')")
    return bytes(value)


def _command_path(lib: ctypes.CDLL, stack: int, buffer: ctypes.Array
                  ) -> Callable[[int, bytes, int], Union[bytes, int]]:
    """Reader.exec's call of kox_exec_cmd on ``stack``: the compiled module's
    when it is there, else ctypes with arguments made once (``buffer`` is
    the reader's answer buffer, shared with autoread)."""
    address = ctypes.cast(lib.kox_exec_cmd, ctypes.c_void_p).value
    native = _lib.native()
    if native is not None:
        return native.Exec(address, stack, MAX_PAYLOAD).run
    exec_cmd = _lib.untyped("kox_exec_cmd", _lib.errcode)
    stack_arg = ctypes.c_void_p(stack)
    length = ctypes.c_uint32(0)
    length_ref = ctypes.byref(length)

    def run(code: int, params: bytes, timeout: int) -> Union[bytes, int]:
        if not 0 <= timeout <= _C_INT_MAX:  # wraps as a C uint32_t
            timeout = ctypes.c_uint32(timeout)
        rc = exec_cmd(stack_arg, code, params, len(params), buffer, MAX_PAYLOAD, length_ref,
                      timeout)
        return rc if rc else buffer[: length.value]

    return run


def _is_connection_string(port: Optional[str]) -> bool:
    return port is not None and (port.startswith(("serial:", "usb:")) or port == "usb")


def open(port: Optional[str] = None, baud: int = 115200, parity: str = "N", *,
         usb: Optional[int] = None, key: Optional[bytes] = None, level: int = 1,
         mac_only: bool = False, no_auth: bool = False, log: Optional[str] = None) -> Reader:
    """Opens a reader on serial ``port`` (at ``baud``, parity N, E or O) or,
    with ``usb``, the USB reader of that serial number (0: the only one).
    ``port`` may also be a connection string, read by the library as every
    tool reads it: ``serial:/dev/ttyUSB0[:baud[:parity]]``, ``usb:<serial>``
    or ``usb`` for the only reader (``baud`` and ``parity`` then do not apply).

    With ``key`` (16 bytes) every command runs through the secure channel of
    security ``level`` (1..3), encrypted or, with ``mac_only``, MACed;
    ``no_auth`` skips the authentication. ``log`` is a traffic log file or a
    directory ending in '/'. Raises a :class:`KoxError` subclass.
    """
    if (port is None) == (usb is None):
        raise ValueError("give either a serial port or usb=<serial number>")
    lib = _lib.library()
    if usb is None and _is_connection_string(port):
        made = _lib.protocol_p()
        if lib.kox_create_connection(port.encode(), ctypes.byref(made)) != 0 or not made:
            raise ValueError(f"{port!r} is not a connection string "
                             "(serial:<port>[:<baud>[:<parity>]], usb:<serial>, usb)")
        return Reader(made.value, key, level, mac_only, no_auth, log)._open()
    if usb is not None:
        io = lib.kox_create_usb_hid(int(usb))
        what = f"USB reader {usb}"
    else:
        if len(parity) != 1 or parity.upper() not in "NEO":
            raise ValueError("parity is N, E or O")
        io = lib.kox_create_rs232(port.encode(), int(baud), parity.upper().encode())
        what = f"serial port {port}"
    if not io:
        raise ValueError(f"cannot use {what} at {baud} bit/s")
    return Reader(io, key, level, mac_only, no_auth, log)._open()


def readers() -> List[ReaderInfo]:
    """The connected USB readers."""
    lib = _lib.library()
    it = ctypes.c_void_p(lib.kox_ioiter_create())
    if not it:
        raise error_for(0x20000005, "kox_ioiter_create")
    paths = _hidapi.reader_paths()
    found: List[ReaderInfo] = []
    try:
        io = _lib.protocol_p()
        while True:
            rc = lib.kox_ioiter_next(it, ctypes.byref(io))
            if rc != 0:
                raise error_for(rc, "kox_ioiter_next")
            if not io:
                break
            try:
                found.append(_describe(lib, io.value, paths))
            finally:
                lib.kox_destroy(io)
    finally:
        lib.kox_ioiter_destroy(ctypes.byref(it))
    return found


def _describe(lib: ctypes.CDLL, io: int, paths: dict) -> ReaderInfo:
    kind = ctypes.c_char_p()
    ident = _lib.Frame()
    lib.kox_frame_init(ctypes.byref(ident))
    try:
        check(lib.kox_get_io_id(io, ctypes.byref(kind), ctypes.byref(ident)), "kox_get_io_id")
        digits = ident.to_bytes().rstrip(b"\0").decode()
    finally:
        lib.kox_frame_deinit(ctypes.byref(ident))
    name = ctypes.c_char_p()
    lib.kox_get_friendly_name(io, ctypes.byref(name))
    serial, path = paths.get(digits, (int(digits), None))
    return ReaderInfo(serial, _lib.text(name.value), path, _lib.text(kind.value) or "USB/HID")
