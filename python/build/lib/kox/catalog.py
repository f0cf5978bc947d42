"""Names, descriptions and documentation links of status words and commands."""

from __future__ import annotations

from typing import Dict, Optional, Union

from . import _lib

_command_codes: Optional[Dict[str, int]] = None


def status_name(code: int) -> Optional[str]:
    """Symbolic name of a status word ("KOX_ERR_TIMEOUT"), or None."""
    return _lib.text(_lib.library().kox_map_errcode(code))


def status_description(code: int) -> Optional[str]:
    """English description of a status word, or None."""
    return _lib.text(_lib.library().kox_map_errcode_to_desc(code))


def status_url(code: int) -> Optional[str]:
    """Documentation page of a status word, or None."""
    return _lib.text(_lib.library().kox_map_errcode_to_docurl(code))


def command_name(code: int) -> Optional[str]:
    """Name of a command code ("Sys.GetInfo"), or None."""
    return _lib.text(_lib.library().kox_map_cmdcode(code))


def command_url(code: int) -> Optional[str]:
    """Documentation page of a command code, or None."""
    return _lib.text(_lib.library().kox_map_cmdcode_to_docurl(code))


def _commands() -> Dict[str, int]:
    global _command_codes
    if _command_codes is None:
        lib = _lib.library()
        found: Dict[str, int] = {}
        for code in range(0x10000):
            name = lib.kox_map_cmdcode(code)
            if name is not None:
                found.setdefault(name.decode().lower(), code)
        _command_codes = found
    return _command_codes


def command_code(name_or_code: Union[str, int]) -> int:
    """The code of a command given by name (any letter case) or number.

    Raises ValueError for a name the catalogue does not know or a number
    outside 0..0xFFFF.
    """
    if isinstance(name_or_code, int):
        code = name_or_code
    else:
        text = name_or_code.strip()
        found = _commands().get(text.lower())
        if found is not None:
            return found
        try:
            code = int(text, 0)
        except ValueError:
            raise ValueError(f"unknown command {name_or_code!r}") from None
    if not 0 <= code <= 0xFFFF:
        raise ValueError(f"command code {code:#x} outside 0..0xFFFF")
    return code
