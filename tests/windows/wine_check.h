// Tests that only real Windows can run: wine cannot show what they check
// (parity, exclusive opening, write timeouts against a pseudo-terminal, a
// real HID reader). They skip under wine and say so.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

namespace kox_test {

// wine's ntdll exports wine_get_version; Windows' does not.
inline bool under_wine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace kox_test

#define KOX_REAL_WINDOWS_ONLY(why)                                                            \
    do {                                                                                       \
        if (kox_test::under_wine()) GTEST_SKIP() << "real Windows only: " << (why);            \
    } while (0)
