"""Virtual USB readers (kox-sim --usb with the hidapi stand-in preloaded)."""

import pytest

import kox


def test_readers_lists_the_connected_ones(start_usb_reader):
    assert kox.readers() == []
    start_usb_reader(12345678, "--usb-product", "Desk reader")
    start_usb_reader(222, "--usb-product", "Door reader")
    found = sorted(kox.readers(), key=lambda r: r.serial_number)
    assert [r.serial_number for r in found] == [222, 12345678]
    assert [r.product for r in found] == ["Door reader", "Desk reader"]
    assert all(r.kind == "USB/HID" for r in found)
    assert all(r.path for r in found)


def test_a_usb_reader_is_opened_by_serial_number(start_usb_reader):
    start_usb_reader(12345678)
    start_usb_reader(222)
    with kox.open(usb=222) as reader:
        assert reader.get_info()
        reader.cfg_set(0x0102, 7, b"usb")
        assert reader.cfg_get(0x0102, 7) == b"usb"
    with pytest.raises(kox.OSFailure) as caught:
        kox.open(usb=0)
    assert caught.value.name == "KOX_ERR_AMBIGUOUS_DEVICE"


def test_no_reader_is_an_os_failure(usb_dir):
    with pytest.raises(kox.OSFailure) as caught:
        kox.open(usb=99)
    assert caught.value.name == "KOX_ERR_NO_DEVICE_FOUND"
