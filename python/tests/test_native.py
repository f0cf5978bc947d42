"""kox._native refuses what it cannot pass to kox_exec_cmd before calling it."""

import ctypes

import pytest

from kox import _lib


@pytest.fixture
def native():
    module = _lib.native()
    if module is None:
        pytest.skip("kox._native is not built")
    return module


def test_the_command_object_refuses_wrong_arguments_before_any_call(native):
    lib = _lib.library()
    address = ctypes.cast(lib.kox_exec_cmd, ctypes.c_void_p).value
    for args in ((0, 1, 16), (address, 0, 16), (address, 1, 0)):
        with pytest.raises(ValueError):
            native.Exec(*args)
    stack = lib.kox_create()  # closed: nothing below it
    try:
        run = native.Exec(address, stack, 16).run
        for args, error in (((-1, b"", 0), ValueError), ((0x10000, b"", 0), ValueError),
                            ((4, "text", 0), TypeError), ((4, bytearray(), 0), TypeError),
                            ((4, b""), TypeError), (("4", b"", 0), TypeError),
                            ((4, b"", "0"), TypeError)):
            with pytest.raises(error):
                run(*args)
        assert isinstance(run(4, b"", 0), int)  # the stack's refusal, as a status
    finally:
        lib.kox_destroy(stack)
