"""Names, codes and exception classes from the library's catalogue."""

import pytest

import kox


@pytest.mark.parametrize(
    "code, cls",
    [
        (0x02000023, kox.Timeout),
        (0x02000002, kox.Timeout),
        (0x04000003, kox.FrameFormat),
        (0x04000010, kox.FrameFormat),
        (0x01000027, kox.AccessDenied),
        (0x00800020, kox.Unsupported),
        (0x10000004, kox.InvalidCall),
        (0x20000005, kox.NonRecoverable),
        (0x40000028, kox.OSFailure),
        (0x00010501, kox.ReaderStatus),
        (0x08000001, kox.CommunicationError),
    ],
)
def test_every_status_group_has_its_exception_class(code, cls):
    assert kox.error_class(code) is cls
    assert issubclass(cls, kox.KoxError)


def test_an_error_carries_the_catalogue_texts():
    error = kox.error_class(0x02000023)(0x02000023)
    assert error.code == 0x02000023
    assert error.name == "KOX_ERR_TIMEOUT"
    assert error.description
    assert error.url.startswith("http")
    assert "0x02000023 KOX_ERR_TIMEOUT" in str(error)
    assert isinstance(error, kox.CommunicationError)


def test_an_unknown_code_has_no_texts():
    error = kox.KoxError(0x08001234)
    assert (error.name, error.description, error.url) == (None, None, None)


@pytest.mark.parametrize("given", ["Sys.GetInfo", "sys.getinfo", " SYS.GETINFO ", 4, "0x0004", "4"])
def test_commands_are_found_by_name_in_any_case_or_by_number(given):
    assert kox.command_code(given) == 4


@pytest.mark.parametrize("given", ["Sys.NoSuchCommand", "", 0x10000, -1])
def test_unknown_commands_are_refused(given):
    with pytest.raises(ValueError):
        kox.command_code(given)


def test_command_and_status_look_ups():
    assert kox.command_name(4) == "Sys.GetInfo"
    assert kox.command_url(4).endswith("/refman/cmds/sys/getinfo.html")
    assert kox.status_name(0) == "KOX_OK"
    assert kox.status_name(0xDEADBEEF) is None
    assert kox.library_version()
