"""Cards through libkox_card: kox-sim's cards and labels over a real
pseudo-terminal."""

import pytest

import kox
from kox import ndef


@pytest.fixture
def field(start_sim):
    """kox-sim with a MIFARE Classic card, an NTAG213 holding a URI, a Type 4
    tag, a blank label and a MIFARE card whose sector 2 has its own key."""
    cards = ["mc=11223344,type=mifare1k", "nt=04A1B2C3D4E5F6,type=ntag213,uri=https://kox.example",
             "t4=08010203,type=iso14443-4a,ndef=empty",
             "lk=55667788,type=mifare1k,key-a=2:A1A2A3A4A5A6,key-b=2:B1B2B3B4B5B6"]
    args = []
    for card in cards:
        args += ["--card", card, "--present", card.split("=")[0] + "@0"]
    args += ["--label", "l=E004000000000001", "--present", "l@0"]
    return start_sim(*args).line


def by_uid(cards, uid):
    return next(c for c in cards if c.uid == bytes.fromhex(uid))


def test_cards_lists_every_card_decoded(field):
    with kox.open(field) as reader:
        cards = reader.cards()
        assert len(cards) == 5
        classic = by_uid(cards, "11223344")
        assert (classic.technology, classic.kind, classic.sak) == ("iso14443a", "mifare-classic-1k", 8)
        assert classic.atqa == bytes.fromhex("0004")
        assert by_uid(cards, "04A1B2C3D4E5F6").kind == "ultralight"
        assert by_uid(cards, "08010203").ats
        label = by_uid(cards, "E004000000000001")
        assert (label.technology, label.kind, label.dsfid) == ("iso15693", "iso15693", 0)


def test_ndef_read_write_on_each_tag_type(field):
    with kox.open(field) as reader:
        cards = reader.cards()
        tag = by_uid(cards, "04A1B2C3D4E5F6")
        assert ndef.uri_of(ndef.decode(tag.read_ndef())[0]) == "https://kox.example"
        for uid in ("04A1B2C3D4E5F6", "08010203", "E004000000000001", "11223344"):
            tag = by_uid(cards, uid)
            if uid in ("E004000000000001", "11223344"):
                with pytest.raises(kox.KoxError) as caught:
                    tag.read_ndef()
                assert caught.value.name == "KOX_CARD_ERR_NO_NDEF"
                tag.format_ndef()
            message = ndef.encode([ndef.text_record("from Python", "en")])
            tag.write_ndef(message)
            assert tag.read_ndef() == message
            too_big = ndef.encode([ndef.mime_record("a/b", bytes(tag.ndef_capacity()))])
            with pytest.raises(kox.KoxError) as caught:
                tag.write_ndef(too_big)
            assert caught.value.name == "KOX_CARD_ERR_CAPACITY"
            assert tag.read_ndef() == message


def test_apdus_and_mifare_sectors(field):
    with kox.open(field) as reader:
        cards = reader.cards()
        data, sw = by_uid(cards, "08010203").transmit(bytes.fromhex("00A4040007D2760000850101"))
        assert (data, sw) == (b"", 0x9000)
        assert kox.cards.sw_text(0x6A82) == "File or application not found"
        locked = by_uid(cards, "55667788")
        with pytest.raises(kox.KoxError) as caught:
            locked.read_sector(2, bytes(6 * [0xFF]))
        assert caught.value.name == "KOX_CARD_ERR_AUTH"
        assert locked.read_sector(2, bytes.fromhex("A1A2A3A4A5A6"))[48:54] == bytes(6)
        locked.write_block(9, bytes(range(16)), bytes.fromhex("B1B2B3B4B5B6"), key_b=True)
        assert locked.read_sector(2, bytes.fromhex("B1B2B3B4B5B6"), key_b=True)[16:32] == bytes(range(16))
        with pytest.raises(TypeError, match="bytes, not str"):
            locked.read_sector(1, "FFFFFFFFFFFF")


def test_wait_for_card(start_sim):
    port = start_sim("--card", "c=01020304,type=mifare1k", "--present", "c@400").line
    with kox.open(port) as reader:
        assert reader.wait_for_card(timeout=0.05) is None
        card = reader.wait_for_card(timeout=10)
        assert card is not None and card.uid == bytes.fromhex("01020304")


def test_open_failures_carry_the_systems_reason():
    with pytest.raises(kox.OSFailure) as caught:
        kox.open("/dev/kox-no-such-port")
    assert caught.value.errno == 2
    assert "No such file or directory" in str(caught.value)
    assert caught.value.filename == "/dev/kox-no-such-port"


def test_text_where_bytes_belong_is_a_type_error(sim_port):
    with kox.open(sim_port) as reader:
        with pytest.raises(TypeError, match="params is bytes, not str"):
            reader.exec("Sys.CfgGetValue", "010203")
        with pytest.raises(TypeError, match="value is bytes, not str"):
            reader.cfg_set(0x0A0B, 1, "abc")
