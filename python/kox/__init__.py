"""Contactless card readers from Python, over libkox_lib.

    import kox
    print(kox.readers())                       # connected USB readers
    with kox.open("/dev/ttyUSB0", baud=115200) as reader:
        print(reader.get_info())
        answer = reader.exec("Sys.CfgGetValue", bytes([0x01, 0x02, 0x03]))
        for card in reader.cards():             # kox.Card: kind, uid, transmit, NDEF
            print(card.kind, card.uid.hex())

Failures raise :class:`KoxError` subclasses, one per status group.
"""

from . import ndef
from ._lib import library as _library
from .cards import Card
from .catalog import (command_code, command_name, command_url, status_description,
                      status_name, status_url)
from .errors import (AccessDenied, CommunicationError, FrameFormat, InvalidCall, KoxError,
                     LibraryError, NonRecoverable, OSFailure, ReaderStatus, Timeout,
                     Unsupported, error_class)
from .reader import Reader, ReaderInfo, open, readers

__version__ = "4.2.0"

__all__ = [
    "AccessDenied", "Card", "CommunicationError", "FrameFormat", "InvalidCall", "KoxError",
    "LibraryError", "NonRecoverable", "OSFailure", "Reader", "ReaderInfo", "ReaderStatus",
    "Timeout", "Unsupported", "command_code", "command_name", "command_url", "error_class",
    "library_version", "ndef", "open", "readers", "status_description", "status_name", "status_url",
]


def library_version() -> str:
    """Version of the loaded libkox_lib."""
    return _library().kox_get_version().decode()
