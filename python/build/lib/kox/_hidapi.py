"""Device paths of the USB readers, from hidapi itself (the library's
interface names readers by serial number only). Without hidapi the paths
are simply unknown."""

from __future__ import annotations

import ctypes
from typing import Dict, Optional, Tuple

VENDOR_ID = 0x7A3C
READER_USAGE_PAGE = 0xFF00
READER_USAGE = 1


class _DeviceInfo(ctypes.Structure):
    pass


_DeviceInfo._fields_ = [
    ("path", ctypes.c_char_p),
    ("vendor_id", ctypes.c_ushort),
    ("product_id", ctypes.c_ushort),
    ("serial_number", ctypes.c_wchar_p),
    ("release_number", ctypes.c_ushort),
    ("manufacturer_string", ctypes.c_wchar_p),
    ("product_string", ctypes.c_wchar_p),
    ("usage_page", ctypes.c_ushort),
    ("usage", ctypes.c_ushort),
    ("interface_number", ctypes.c_int),
    ("next", ctypes.POINTER(_DeviceInfo)),
]


def _hidapi() -> Optional[ctypes.CDLL]:
    # Loaded into the global namespace and looked up there, so that an
    # interposed hidapi (a preloaded stand-in) answers as it does for the
    # library.
    try:
        ctypes.CDLL("libhidapi-hidraw.so.0", mode=ctypes.RTLD_GLOBAL)
        lib = ctypes.CDLL(None)
        lib.hid_enumerate
    except (OSError, AttributeError):
        return None
    lib.hid_enumerate.restype = ctypes.POINTER(_DeviceInfo)
    lib.hid_enumerate.argtypes = [ctypes.c_ushort, ctypes.c_ushort]
    lib.hid_free_enumeration.restype = None
    lib.hid_free_enumeration.argtypes = [ctypes.POINTER(_DeviceInfo)]
    return lib


def _serial(text: Optional[str]) -> Optional[int]:
    digits = (text or "").strip()
    return int(digits) if digits.isdigit() else None


def reader_paths() -> Dict[str, Tuple[int, Optional[str]]]:
    """Eight-digit identifier -> (full serial number, device path)."""
    lib = _hidapi()
    if lib is None:
        return {}
    found: Dict[str, Tuple[int, Optional[str]]] = {}
    head = lib.hid_enumerate(VENDOR_ID, 0)
    try:
        node = head
        while node:
            info = node.contents
            serial = _serial(info.serial_number)
            if (serial is not None and info.usage_page == READER_USAGE_PAGE
                    and info.usage == READER_USAGE):
                key = f"{serial % 100000000:08d}"
                path = info.path.decode("utf-8", "replace") if info.path else None
                found.setdefault(key, (serial, path))
            node = info.next
    finally:
        if head:
            lib.hid_free_enumeration(head)
    return found
