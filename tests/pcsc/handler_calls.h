// The handler's entry points called as pcscd calls them, for the tests of
// one logical unit.
#pragma once

#include "pcsc_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kox_test {

// One APDU through IFDHTransmitToICC into a buffer of `capacity` bytes; the
// response (empty on failure) in `response`.
inline RESPONSECODE ifd_transmit(DWORD lun, const std::vector<uint8_t> &apdu,
                                 std::vector<uint8_t> &response, DWORD capacity = 512) {
    response.assign(capacity, 0);
    DWORD len = capacity;
    SCARD_IO_HEADER header{SCARD_PROTOCOL_T1, 0};
    RESPONSECODE rc = IFDHTransmitToICC(lun, header, const_cast<uint8_t *>(apdu.data()),
                                        DWORD(apdu.size()), response.data(), &len, nullptr);
    response.resize(rc == IFD_SUCCESS ? len : 0);
    return rc;
}

// IFDH_POWER_UP, expected to succeed; the ATR.
inline std::vector<uint8_t> ifd_power_up(DWORD lun) {
    std::vector<uint8_t> atr(MAX_ATR_SIZE);
    DWORD len = DWORD(atr.size());
    EXPECT_EQ(IFDHPowerICC(lun, IFD_POWER_UP, atr.data(), &len), IFD_SUCCESS);
    atr.resize(len);
    return atr;
}

} // namespace kox_test
