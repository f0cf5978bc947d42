"""A reader over a real pseudo-terminal, played by kox-sim."""

import pytest

import kox
from conftest import KEY


def test_a_reader_runs_commands_and_closes_itself(sim_port, command_path):
    with kox.open(sim_port, baud=115200) as reader:
        assert not reader.closed
        info = reader.get_info()
        assert isinstance(info, str) and info
        assert reader.exec("Sys.GetInfo").rstrip(b"\0").decode("latin-1") == info
        assert reader.exec(0x0004, timeout=500) == reader.exec("sys.getinfo")
    assert reader.closed
    with pytest.raises(ValueError):
        reader.get_info()


def test_configuration_values_are_written_and_read_back(sim_port):
    with kox.open(sim_port) as reader:
        assert reader.cfg_get(0x0102, 3) == bytes([0xAA, 0xBB])
        reader.cfg_set(0x0A0B, 1, b"\x01\x02\x03")
        assert reader.cfg_get(0x0A0B, 1) == b"\x01\x02\x03"
        with pytest.raises(ValueError):
            reader.cfg_set(0x0A0B, 1, bytes(129))


def test_a_reader_status_raises_with_its_code_and_group(sim_port):
    with kox.open(sim_port) as reader:
        with pytest.raises(kox.ReaderStatus) as caught:
            reader.cfg_get(0x7777, 9)
        error = caught.value
        assert error.code & 0xFFFF0000 == 0x00010000
        assert error.command_group == 0x00
        assert error.name == "KOX_Sys_ErrCfgNotFound"
        assert error.url


def test_an_unknown_command_name_is_refused_before_anything_is_sent(sim_port):
    with kox.open(sim_port) as reader:
        with pytest.raises(ValueError):
            reader.exec("Sys.Nothing")
        assert reader.get_info()


def test_exec_takes_any_bytes_like_parameters_and_timeout_and_refuses_when_closed(
        sim_port, command_path):
    with kox.open(sim_port) as reader:
        request = b"\x01\x02\x03"  # Sys.CfgGetValue of 0x0102/3
        answer = reader.exec("Sys.CfgGetValue", request)
        assert answer.endswith(b"\xAA\xBB") and type(answer) is bytes
        with pytest.raises(kox.ReaderStatus) as caught:
            reader.exec("Sys.CfgGetValue", b"\x77\x77\x09")
        assert caught.value.name == "KOX_Sys_ErrCfgNotFound"
        assert reader.exec("Sys.CfgGetValue", request) == answer  # the buffer is reused
        for params in (bytearray(request), memoryview(request), list(request)):
            assert reader.exec("sys.cfggetvalue", params) == answer
        for timeout in (500.7, 0x80000000, 0xFFFFFFFF):
            assert reader.exec(0x0008, request, timeout=timeout) == answer
        with pytest.raises(ValueError):
            reader.exec(0x10000)
        with pytest.raises(ValueError):
            reader.exec("Sys.GetInfoo")
    with pytest.raises(ValueError):
        reader.exec("Sys.GetInfo")


def test_a_port_that_does_not_exist_raises_an_os_failure():
    with pytest.raises(kox.OSFailure) as caught:
        kox.open("/dev/kox-no-such-port")
    assert caught.value.name == "KOX_ERR_OPEN_IO"


def test_wrong_arguments_are_value_errors(sim_port):
    with pytest.raises(ValueError):
        kox.open()
    with pytest.raises(ValueError):
        kox.open(sim_port, usb=1)
    with pytest.raises(ValueError):
        kox.open(sim_port, parity="X")
    with pytest.raises(ValueError):
        kox.open(sim_port, key=b"short")


def test_autoread_messages_come_one_by_one(start_sim):
    port = start_sim("--card", "a=04A1B2C3,message=hello", "--present", "a@0").line
    with kox.open(port) as reader:
        message = None
        for _ in range(100):
            message = reader.autoread()
            if message:
                break
        assert message == (1, b"hello")
        assert reader.autoread() is None


@pytest.mark.parametrize("mac_only", [False, True])
def test_the_secure_channel_protects_every_command(start_sim, mac_only):
    port = start_sim("--secure", env={"KOX_SIM_SEC_KEY1": KEY.hex()}).line
    with kox.open(port, key=KEY, level=1, mac_only=mac_only) as reader:
        assert reader.get_info()
        reader.cfg_set(0x0102, 1, b"\x42")
        assert reader.cfg_get(0x0102, 1) == b"\x42"


def test_a_wrong_key_is_refused_with_access_denied(start_sim):
    port = start_sim("--secure", env={"KOX_SIM_SEC_KEY1": KEY.hex()}).line
    with pytest.raises(kox.AccessDenied) as caught:
        kox.open(port, key=bytes(16))
    assert caught.value.name == "KOX_ERR_INVALID_KEY"


def test_annotations_and_the_log_path(sim_port, tmp_path, monkeypatch):
    monkeypatch.setenv("KOX_LOGS", "enabled")
    log = tmp_path / "trace.html"
    with kox.open(sim_port, log=str(log)) as reader:
        with reader.annotate("first step"):
            reader.get_info()
        with pytest.raises(kox.ReaderStatus):
            with reader.annotate("failing step"):
                reader.cfg_get(0x7777, 9)
        assert reader.log_path == str(log)
    page = log.read_text()
    assert "first step" in page and "failing step" in page


def test_a_connection_string_names_the_reader_as_every_tool_reads_it(sim_port):
    with kox.open(f"serial:{sim_port}:115200:N") as reader:
        assert reader.get_info()
    with pytest.raises(ValueError, match="connection string"):
        kox.open(f"serial:{sim_port}:fast")
