"""Exceptions for failed calls: one class per status group of the library.

Every status word of the library is a 32-bit code whose high half names its
group. A call that does not answer ``KOX_OK`` raises the class of its group,
carrying the code and its catalogue texts.
"""

from __future__ import annotations

from typing import Optional

from . import _lib

GROUP_DEVICE = 0x00010000
GROUP_COMM_UNSUPPORTED = 0x00800000
GROUP_COMM_ACCESSDENIED = 0x01000000
GROUP_COMM_TIMEOUT = 0x02000000
GROUP_COMM_FRAMEFORMAT = 0x04000000
GROUP_COMM_UNDEFINED = 0x08000000
GROUP_LIB_INVALIDCALL = 0x10000000
GROUP_LIB_NONRECOVERABLE = 0x20000000
GROUP_LIB_OS = 0x40000000
GROUP_LIB_UNDEFINED = 0x80000000


class KoxError(Exception):
    """A library call failed with status word ``code``.

    ``name``, ``description`` and ``url`` come from the library's catalogue
    (None for codes it does not know).
    """

    def __init__(self, code: int, context: str = "") -> None:
        self.code = code
        lib = _lib.library()
        self.name: Optional[str] = _lib.text(lib.kox_map_errcode(code))
        self.description: Optional[str] = _lib.text(lib.kox_map_errcode_to_desc(code))
        self.url: Optional[str] = _lib.text(lib.kox_map_errcode_to_docurl(code))
        label = self.name or "unnamed status"
        prefix = f"{context}: " if context else ""
        super().__init__(f"{prefix}0x{code:08X} {label}")


class ReaderStatus(KoxError):
    """The reader answered the command with an error status (0x0001CCSS).

    ``command_group`` is CC, ``status`` SS; ``payload`` holds what the reader
    sent with the status.
    """

    def __init__(self, code: int, context: str = "", payload: bytes = b"") -> None:
        super().__init__(code, context)
        self.command_group = (code >> 8) & 0xFF
        self.status = code & 0xFF
        self.payload = payload


class CommunicationError(KoxError):
    """Talking to the reader failed."""


class Unsupported(CommunicationError):
    """The reader does not support the command."""


class AccessDenied(CommunicationError):
    """The reader refused the command, the key or the security level."""


class Timeout(CommunicationError):
    """No (complete) answer in time."""


class FrameFormat(CommunicationError):
    """An answer was malformed, did not verify, or did not fit."""


class LibraryError(KoxError):
    """The library refused the call or failed itself."""


class InvalidCall(LibraryError):
    """A call the library does not accept in this state or with these arguments."""


class NonRecoverable(LibraryError):
    """An internal failure or exhausted memory."""


class OSFailure(LibraryError):
    """The operating system failed the library: a port or device could not be
    opened, read or written, or no device was found."""


# Group bit -> class, tested in this order.
_GROUP_CLASSES: tuple[tuple[int, type[KoxError]], ...] = (
    (GROUP_COMM_UNSUPPORTED, Unsupported),
    (GROUP_COMM_ACCESSDENIED, AccessDenied),
    (GROUP_COMM_TIMEOUT, Timeout),
    (GROUP_COMM_FRAMEFORMAT, FrameFormat),
    (GROUP_COMM_UNDEFINED, CommunicationError),
    (GROUP_LIB_INVALIDCALL, InvalidCall),
    (GROUP_LIB_NONRECOVERABLE, NonRecoverable),
    (GROUP_LIB_OS, OSFailure),
    (GROUP_LIB_UNDEFINED, LibraryError),
)


def error_class(code: int) -> type[KoxError]:
    """The exception class of status word ``code``."""
    if code & 0xFFFF0000 == GROUP_DEVICE:
        return ReaderStatus
    for bit, cls in _GROUP_CLASSES:
        if code & bit:
            return cls
    return KoxError


def error_for(code: int, context: str = "", payload: bytes = b"") -> KoxError:
    """The exception for status word ``code``."""
    cls = error_class(code)
    if cls is ReaderStatus:
        return ReaderStatus(code, context, payload)
    return cls(code, context)


def check(code: int, context: str = "") -> None:
    """Raises the exception of ``code`` unless it is KOX_OK."""
    if code != 0:
        raise error_for(code, context)
