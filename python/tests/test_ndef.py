"""kox.ndef without a reader: the NFC Forum's examples byte for byte, and
the malformed messages it refuses."""

import pytest

from kox import ndef

# (record, the whole one-record message in hex): URI and Text RTD examples.
EXAMPLES = [
    (ndef.uri_record("http://www.nfc.com"), "d1010855016e66632e636f6d"),
    (ndef.uri_record("tel:+35891234567"), "d1010d55052b3335383931323334353637"),
    (ndef.uri_record("urn:epc:id:x"), "d10102551e78"),
    (ndef.uri_record("gopher://x"), "d1010b5500676f706865723a2f2f78"),
    (ndef.text_record("Hello, world!", "en"), "d101105402656e48656c6c6f2c20776f726c6421"),
    (ndef.text_record("\u00e9t\u00e9", "fr", utf16=True), "d101095482667200e9007400e9"),
    (ndef.Record(ndef.TNF_EMPTY), "d00000"),
]


@pytest.mark.parametrize("record,message", EXAMPLES)
def test_records_encode_and_decode_byte_for_byte(record, message):
    assert ndef.encode([record]).hex() == message
    assert ndef.decode(bytes.fromhex(message)) == [record]


def test_uri_and_text_read_back():
    message = ndef.encode([ndef.uri_record("https://www.example.org/x"),
                           ndef.text_record("Grüße", "de")])
    uri, text = ndef.decode(message)
    assert ndef.uri_of(uri) == "https://www.example.org/x"
    assert ndef.text_of(text) == ("de", "Grüße")
    assert ndef.text_of(uri) is None


def test_smart_poster_mime_external_and_long_records():
    poster = ndef.smart_poster([ndef.uri_record("http://www.nfc.com"),
                                ndef.text_record("NFC", "en")])
    assert ndef.encode([poster]).hex() == (
        "d102165370" "91010855016e66632e636f6d" "5101065402656e4e4643")
    records = [ndef.mime_record("text/vcard", b"BEGIN"), ndef.external_record("kox.example:door", b"B"),
               ndef.Record(ndef.TNF_MIME, b"a/b", bytes(256), b"#1")]
    message = ndef.encode(records)
    assert message[:18].hex() == "920a05746578742f7663617264424547494e"
    long_at = message.index(bytes.fromhex("4a03"))  # ME, IL, MIME: the long form
    assert message[long_at + 2:long_at + 6] == (256).to_bytes(4, "big")
    assert ndef.decode(message) == records


def test_chunked_records_are_joined():
    message = bytes.fromhex("b20a03746578742f706c61696e616263" "3600026465" "16000166" "510102550078")
    first, second = ndef.decode(message)
    assert (first.type, first.payload) == (b"text/plain", b"abcdef")
    assert ndef.uri_of(second) == "x"


@pytest.mark.parametrize("message", [
    "", "9101015500", "5101015500", "d101055500", "d10101550000", "d0010055", "d60000",
    "b10101550036010055", "b1010155007600", "c101ffffffff55",
])
def test_malformed_messages_raise(message):
    with pytest.raises(ndef.NdefError):
        ndef.decode(bytes.fromhex(message))


def test_text_where_bytes_belong_is_a_type_error():
    with pytest.raises(TypeError, match="bytes, not str"):
        ndef.decode("d00000")
    with pytest.raises(TypeError, match="bytes, not str"):
        ndef.Record(ndef.TNF_MIME, b"a/b", "payload")
