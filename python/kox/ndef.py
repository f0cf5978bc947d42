"""NDEF messages as bytes, without a reader: build and parse records.

    from kox import ndef
    message = ndef.encode([ndef.uri_record("https://example.org"),
                           ndef.text_record("Hello", lang="en")])
    for record in ndef.decode(message):
        print(record.tnf, record.type, ndef.uri_of(record) or record.payload)

Records follow the NFC Forum's record layout (short and long records, ids,
chunks when parsing); the well-known URI record shortens the NFC Forum's
prefixes, the Text record carries a language code and UTF-8 or UTF-16 text.
Malformed bytes raise :class:`NdefError`.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Iterable, List, Optional, Tuple

TNF_EMPTY, TNF_WELL_KNOWN, TNF_MIME, TNF_URI, TNF_EXTERNAL, TNF_UNKNOWN, TNF_UNCHANGED = range(7)

_MB, _ME, _CF, _SR, _IL = 0x80, 0x40, 0x20, 0x10, 0x08

# The NFC Forum's URI abbreviations, by prefix code.
URI_PREFIXES = (
    "", "http://www.", "https://www.", "http://", "https://", "tel:", "mailto:",
    "ftp://anonymous:anonymous@", "ftp://ftp.", "ftps://", "sftp://", "smb://", "nfs://",
    "ftp://", "dav://", "news:", "telnet://", "imap:", "rtsp://", "urn:", "pop:", "sip:",
    "sips:", "tftp:", "btspp://", "btl2cap://", "btgoep://", "tcpobex://", "irdaobex://",
    "file://", "urn:epc:id:", "urn:epc:tag:", "urn:epc:pat:", "urn:epc:raw:", "urn:epc:",
    "urn:nfc:",
)


class NdefError(ValueError):
    """Bytes that are not a well-formed NDEF message or record."""


@dataclass(frozen=True)
class Record:
    """One NDEF record: type name format, type, id and payload."""

    tnf: int
    type: bytes = b""
    payload: bytes = b""
    id: bytes = b""

    def __post_init__(self) -> None:
        for name in ("type", "payload", "id"):
            if not isinstance(getattr(self, name), (bytes, bytearray)):
                raise TypeError(f"Record.{name} is bytes, not {type(getattr(self, name)).__name__}")
        if not 0 <= self.tnf <= TNF_UNCHANGED:
            raise ValueError("the TNF is 0..6")
        if len(self.type) > 255 or len(self.id) > 255:
            raise ValueError("type and id have at most 255 bytes")
        if self.tnf == TNF_EMPTY and (self.type or self.id or self.payload):
            raise ValueError("an empty record has no type, id or payload")


def encode(records: Iterable[Record]) -> bytes:
    """The message of ``records`` (MB on the first, ME on the last; the short
    form for payloads under 256 bytes). No records: the empty record."""
    records = list(records) or [Record(TNF_EMPTY)]
    out = bytearray()
    for i, r in enumerate(records):
        short = len(r.payload) < 256
        header = ((_MB if i == 0 else 0) | (_ME if i == len(records) - 1 else 0) |
                  (_SR if short else 0) | (_IL if r.id else 0) | r.tnf)
        out += bytes([header, len(r.type)])
        out += bytes([len(r.payload)]) if short else len(r.payload).to_bytes(4, "big")
        if r.id:
            out.append(len(r.id))
        out += r.type + r.id + r.payload
    return bytes(out)


def _read_record(data: bytes, at: int) -> Tuple[int, bytes, bytes, bytes, int]:
    """(header, type, id, payload, next offset) of the record at ``at``."""
    def need(n: int) -> None:
        if at + n > len(data):
            raise NdefError("a record runs past the end of the message")
    need(3)
    header, type_len = data[at], data[at + 1]
    at += 2
    if header & _SR:
        payload_len = data[at]
        at += 1
    else:
        need(4)
        payload_len = int.from_bytes(data[at:at + 4], "big")
        at += 4
    id_len = 0
    if header & _IL:
        need(1)
        id_len = data[at]
        at += 1
    need(type_len + id_len + payload_len)
    type_ = data[at:at + type_len]
    at += type_len
    id_ = data[at:at + id_len]
    at += id_len
    return header, type_, id_, data[at:at + payload_len], at + payload_len


def decode(message: bytes) -> List[Record]:
    """The records of ``message``; chunked records come joined."""
    if not isinstance(message, (bytes, bytearray)):
        raise TypeError(f"an NDEF message is bytes, not {type(message).__name__}")
    data, at, records = bytes(message), 0, []
    while True:
        if at >= len(data):
            raise NdefError("the message ends without a record marked ME")
        header, type_, id_, payload, at = _read_record(data, at)
        tnf = header & 0x07
        if bool(header & _MB) != (not records) or tnf == 7:
            raise NdefError("MB only on the first record; TNF 7 is reserved")
        if tnf == TNF_UNCHANGED or (tnf == TNF_EMPTY and (type_ or id_ or payload)):
            raise NdefError("a record of TNF 6 outside a chunk, or an empty record with content")
        if header & _CF:
            if header & _ME:
                raise NdefError("a chunked record cannot end the message")
            while True:
                if at >= len(data):
                    raise NdefError("the chunks run past the end of the message")
                header, ctype, _, part, at = _read_record(data, at)
                if header & (_MB | _IL) or header & 0x07 != TNF_UNCHANGED or ctype:
                    raise NdefError("a middle or last chunk has MB, IL, a type or TNF other than 6")
                payload += part
                if not header & _CF:
                    break
                if header & _ME:
                    raise NdefError("ME on a chunk that says more follow")
        records.append(Record(tnf, type_, payload, id_))
        if header & _ME:
            break
    if at != len(data):
        raise NdefError("bytes after the record marked ME")
    return records


def uri_record(uri: str) -> Record:
    """A well-known URI record ("U"), the longest known prefix shortened."""
    code = max(range(1, len(URI_PREFIXES)),
               key=lambda c: len(URI_PREFIXES[c]) if uri.startswith(URI_PREFIXES[c]) else -1)
    if not uri.startswith(URI_PREFIXES[code]):
        code = 0
    return Record(TNF_WELL_KNOWN, b"U", bytes([code]) + uri[len(URI_PREFIXES[code]):].encode())


def uri_of(record: Record) -> Optional[str]:
    """The whole URI of a URI record; None for other records."""
    if record.tnf != TNF_WELL_KNOWN or record.type != b"U" or not record.payload:
        return None
    if record.payload[0] >= len(URI_PREFIXES):
        raise NdefError(f"URI prefix code 0x{record.payload[0]:02X} is reserved")
    return URI_PREFIXES[record.payload[0]] + record.payload[1:].decode("utf-8")


def text_record(text: str, lang: str = "en", utf16: bool = False) -> Record:
    """A well-known Text record ("T"): language code, then UTF-8 or
    UTF-16 big-endian text."""
    code = lang.encode("ascii")
    if not 1 <= len(code) <= 63:
        raise ValueError("the language code has 1 to 63 characters")
    body = text.encode("utf-16-be" if utf16 else "utf-8")
    return Record(TNF_WELL_KNOWN, b"T", bytes([(0x80 if utf16 else 0) | len(code)]) + code + body)


def text_of(record: Record) -> Optional[Tuple[str, str]]:
    """(language code, text) of a Text record; None for other records."""
    if record.tnf != TNF_WELL_KNOWN or record.type != b"T" or not record.payload:
        return None
    status = record.payload[0]
    n = status & 0x3F
    if status & 0x40 or 1 + n > len(record.payload):
        raise NdefError("a Text record's status byte does not fit its payload")
    body = record.payload[1 + n:]
    if status & 0x80:
        encoding = "utf-16" if body[:2] in (b"\xfe\xff", b"\xff\xfe") else "utf-16-be"
    else:
        encoding = "utf-8"
    try:
        return record.payload[1:1 + n].decode("ascii"), body.decode(encoding)
    except UnicodeDecodeError as error:
        raise NdefError(f"a Text record's text is not valid {encoding}") from error


def mime_record(media_type: str, data: bytes) -> Record:
    """A MIME record ("text/vcard") of ``data``."""
    if "/" not in media_type:
        raise ValueError("a MIME type has a '/'")
    return Record(TNF_MIME, media_type.encode("ascii"), data)


def external_record(name: str, data: bytes) -> Record:
    """An NFC Forum external type record ("example.com:mytype")."""
    if ":" not in name:
        raise ValueError("an external type is domain:type")
    return Record(TNF_EXTERNAL, name.lower().encode("ascii"), data)


def smart_poster(records: Iterable[Record]) -> Record:
    """A Smart Poster record ("Sp") holding the message of ``records``."""
    return Record(TNF_WELL_KNOWN, b"Sp", encode(records))
