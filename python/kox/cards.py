"""The cards in a reader's field, through libkox_card.

    with kox.open("/dev/ttyUSB0") as reader:
        for card in reader.cards():
            print(card.kind, card.uid.hex())
        card = reader.wait_for_card(timeout=5.0)
        data, sw = card.transmit(bytes.fromhex("00A4040007D2760000850101"))
        card.write_ndef(kox.ndef.encode([kox.ndef.uri_record("https://example.org")]))

libkox_card is found through ``KOX_CARD_LIB_PATH`` (a file name), else by the
dynamic loader (``libkox_card.so.4``). Failures raise :class:`KoxError`
subclasses; ``name`` then also knows the card library's own statuses.
"""

from __future__ import annotations

import ctypes
import os
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING, List, Optional, Tuple

from . import _lib
from .errors import error_for

if TYPE_CHECKING:
    from .reader import Reader

SONAME = "libkox_card.so.4"
LIB_PATH_VARIABLE = "KOX_CARD_LIB_PATH"

TECHNOLOGIES = {1: "iso14443a", 2: "iso14443b", 3: "iso15693"}
KINDS = {0: "unknown", 1: "mifare-classic-1k", 2: "mifare-classic-4k", 3: "mifare-mini",
         4: "ultralight", 5: "iso14443-4", 6: "iso15693"}
KEY_A, KEY_B = 0x60, 0x61


class _CardInfo(ctypes.Structure):
    _fields_ = [
        ("tech", ctypes.c_int), ("kind", ctypes.c_int),
        ("uid", ctypes.c_uint8 * 10), ("uid_len", ctypes.c_uint8),
        ("atqa", ctypes.c_uint8 * 2), ("sak", ctypes.c_uint8),
        ("ats", ctypes.c_uint8 * 32), ("ats_len", ctypes.c_uint8),
        ("atqb", ctypes.c_uint8 * 12), ("atqb_len", ctypes.c_uint8),
        ("has_dsfid", ctypes.c_bool), ("has_afi", ctypes.c_bool),
        ("has_ic_ref", ctypes.c_bool), ("has_memory_size", ctypes.c_bool),
        ("dsfid", ctypes.c_uint8), ("afi", ctypes.c_uint8), ("ic_ref", ctypes.c_uint8),
        ("block_size", ctypes.c_uint8), ("block_count", ctypes.c_uint16),
    ]


_P = ctypes.c_void_p
_SIZE = ctypes.c_size_t
_INFO = ctypes.POINTER(_CardInfo)
_PROTOTYPES = {
    "kox_card_scan": [_P, _INFO, _SIZE, ctypes.POINTER(_SIZE)],
    "kox_card_select": [_P, _INFO],
    "kox_card_transmit": [_P, ctypes.c_char_p, _SIZE, ctypes.c_void_p, _SIZE,
                          ctypes.POINTER(_SIZE), ctypes.POINTER(ctypes.c_uint16)],
    "kox_card_mifare_read_sector": [_P, _INFO, ctypes.c_uint, ctypes.c_uint8, ctypes.c_char_p,
                                    ctypes.c_void_p, _SIZE],
    "kox_card_mifare_auth": [_P, _INFO, ctypes.c_uint, ctypes.c_uint8, ctypes.c_char_p],
    "kox_card_mifare_write_block": [_P, ctypes.c_uint, ctypes.c_char_p],
    "kox_card_read_memory": [_P, _INFO, _SIZE, ctypes.c_void_p, _SIZE],
    "kox_card_write_memory": [_P, _INFO, _SIZE, ctypes.c_char_p, _SIZE],
    "kox_card_memory_size": [_P, _INFO, ctypes.POINTER(_SIZE)],
    "kox_card_ndef_read": [_P, _INFO, ctypes.c_void_p, _SIZE, ctypes.POINTER(_SIZE)],
    "kox_card_ndef_write": [_P, _INFO, ctypes.c_char_p, _SIZE],
    "kox_card_ndef_format": [_P, _INFO],
    "kox_card_ndef_capacity": [_P, _INFO, ctypes.POINTER(_SIZE)],
}
_card_lib: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """libkox_card with its prototypes, loaded on first use (after kox_lib)."""
    global _card_lib
    if _card_lib is None:
        _lib.library()
        path = os.environ.get(LIB_PATH_VARIABLE) or SONAME
        try:
            lib = ctypes.CDLL(path)
        except OSError as error:
            raise ImportError(f"cannot load {path}: install libkox_card or set "
                              f"{LIB_PATH_VARIABLE}") from error
        for name, argtypes in _PROTOTYPES.items():
            getattr(lib, name).restype = ctypes.c_uint32
            getattr(lib, name).argtypes = argtypes
        for name in ("kox_card_status_name", "kox_card_sw_text"):
            getattr(lib, name).restype = ctypes.c_char_p
        lib.kox_card_status_name.argtypes = [ctypes.c_uint32]
        lib.kox_card_sw_text.argtypes = [ctypes.c_uint16]
        _card_lib = lib
    return _card_lib


def _bytes_arg(value: object, what: str) -> bytes:
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise TypeError(f"{what} is bytes, not {type(value).__name__}")
    return bytes(value)


def _check(code: int, context: str) -> None:
    if code != 0:
        error = error_for(code, context)
        own = library().kox_card_status_name(code)
        if own:
            error.name = own.decode()
            error.args = (f"{context}: 0x{code:08X} {error.name}",)
        raise error


def sw_text(sw: int) -> str:
    """What an ISO 7816-4 status word means ("Normal processing", ...)."""
    return library().kox_card_sw_text(sw).decode()


@dataclass
class Card:
    """A card found in the field; ``kind`` and ``technology`` are names as
    ``koxctl scan`` prints them, ``uid`` the UID (PUPI for type B)."""

    technology: str
    kind: str
    uid: bytes
    atqa: Optional[bytes]
    sak: Optional[int]
    ats: Optional[bytes]
    atqb: Optional[bytes]
    dsfid: Optional[int]
    afi: Optional[int]
    ic_ref: Optional[int]
    _reader: "Reader"
    _info: _CardInfo

    def _call(self, name: str, *args: object) -> None:
        lib = library()
        _check(getattr(lib, name)(self._reader._handle(), ctypes.byref(self._info), *args), name)

    def select(self) -> "Card":
        """Makes this the reader's current card (the calls below do it themselves)."""
        _check(library().kox_card_select(self._reader._handle(), ctypes.byref(self._info)),
               "kox_card_select")
        return self

    def transmit(self, apdu: bytes) -> Tuple[bytes, int]:
        """Sends a command APDU to this ISO 14443-4 card: (data, status word)."""
        apdu = _bytes_arg(apdu, "the APDU")
        self.select()
        out = ctypes.create_string_buffer(65536)
        n, sw = _SIZE(), ctypes.c_uint16()
        _check(library().kox_card_transmit(self._reader._handle(), apdu, len(apdu), out,
                                           len(out), ctypes.byref(n), ctypes.byref(sw)),
               "kox_card_transmit")
        return out.raw[:n.value], sw.value

    def read_ndef(self) -> bytes:
        """The tag's NDEF message (b"" for an empty one); kox.ndef.decode() parses it."""
        self.select()
        out, n = ctypes.create_string_buffer(0xFFFE), _SIZE()
        self._call("kox_card_ndef_read", out, len(out), ctypes.byref(n))
        return out.raw[:n.value]

    def write_ndef(self, message: bytes) -> None:
        """Writes ``message`` (bytes of an NDEF message); a message the tag cannot
        hold is refused before anything is written."""
        message = _bytes_arg(message, "the NDEF message")
        self.select()
        self._call("kox_card_ndef_write", message, len(message))

    def format_ndef(self) -> None:
        """Formats a blank tag for NDEF with an empty message."""
        self.select()
        self._call("kox_card_ndef_format")

    def ndef_capacity(self) -> int:
        """The largest NDEF message the tag holds, in bytes."""
        self.select()
        n = _SIZE()
        self._call("kox_card_ndef_capacity", ctypes.byref(n))
        return n.value

    def read_sector(self, sector: int, key: bytes, key_b: bool = False) -> bytes:
        """The blocks of a MIFARE Classic sector, opened with the 6-byte ``key``
        (key A, or key B with ``key_b``)."""
        key = _bytes_arg(key, "the key")
        if len(key) != 6:
            raise ValueError("a MIFARE key has 6 bytes")
        self.select()
        out = ctypes.create_string_buffer(256)
        self._call("kox_card_mifare_read_sector", sector, KEY_B if key_b else KEY_A, key, out,
                   len(out))
        return out.raw[:64 if sector < 32 else 256]

    def write_block(self, block: int, data: bytes, key: bytes, key_b: bool = False) -> None:
        """Writes one 16-byte block of a MIFARE Classic card, its sector opened with ``key``."""
        data, key = _bytes_arg(data, "the block"), _bytes_arg(key, "the key")
        if len(data) != 16 or len(key) != 6:
            raise ValueError("a block has 16 bytes, a key 6")
        self.select()
        self._call("kox_card_mifare_auth", block, KEY_B if key_b else KEY_A, key)
        _check(library().kox_card_mifare_write_block(self._reader._handle(), block, data),
               "kox_card_mifare_write_block")

    def read_memory(self, offset: int, length: int) -> bytes:
        """Bytes of an Ultralight/NTAG card's pages or a label's blocks."""
        self.select()
        out = ctypes.create_string_buffer(max(length, 1))
        self._call("kox_card_read_memory", offset, out, length)
        return out.raw[:length]

    def write_memory(self, offset: int, data: bytes) -> None:
        """Writes bytes of an Ultralight/NTAG card's pages or a label's blocks."""
        data = _bytes_arg(data, "the data")
        self.select()
        self._call("kox_card_write_memory", offset, data, len(data))


def _card_of(reader: "Reader", info: _CardInfo) -> Card:
    copy = _CardInfo.from_buffer_copy(info)
    a = info.tech == 1
    b = info.tech == 2
    label = info.tech == 3
    return Card(
        technology=TECHNOLOGIES.get(info.tech, "unknown"), kind=KINDS.get(info.kind, "unknown"),
        uid=bytes(info.uid[:info.uid_len]),
        atqa=bytes(info.atqa) if a else None, sak=info.sak if a else None,
        ats=bytes(info.ats[:info.ats_len]) if a and info.ats_len else None,
        atqb=bytes(info.atqb[:info.atqb_len]) if b else None,
        dsfid=info.dsfid if label and info.has_dsfid else None,
        afi=info.afi if label and info.has_afi else None,
        ic_ref=info.ic_ref if label and info.has_ic_ref else None,
        _reader=reader, _info=copy)


def scan(reader: "Reader") -> List[Card]:
    """Every card in the reader's field."""
    lib = library()
    infos = (_CardInfo * 32)()
    n = _SIZE()
    code = lib.kox_card_scan(reader._handle(), infos, len(infos), ctypes.byref(n))
    if code != 0x04000009:  # more cards than room: the first 32
        _check(code, "kox_card_scan")
    return [_card_of(reader, infos[i]) for i in range(min(n.value, len(infos)))]


def wait_for_card(reader: "Reader", timeout: Optional[float] = None,
                  interval: float = 0.1) -> Optional[Card]:
    """The first card to be in the field within ``timeout`` seconds (None:
    no limit); None when none came."""
    deadline = None if timeout is None else time.monotonic() + timeout
    while True:
        cards = scan(reader)
        if cards:
            return cards[0]
        if deadline is not None and time.monotonic() >= deadline:
            return None
        time.sleep(interval)
