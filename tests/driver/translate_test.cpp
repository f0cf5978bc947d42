// Translation of kox_lib status words into legacy statuses, and the device
// status that goes with KOX_DRV_READER_STATUS.
#include "internal.h"

#include "kox_errcode.h"

#include <gtest/gtest.h>

namespace {

// One status word with both results expected for it. device_status is 0 wherever the status is not
// KOX_DRV_READER_STATUS.
struct Row {
    kox_errcode code;
    kox_drv_status status;
    uint32_t device_status;
};

// For a word with bit 16 as its deciding group, the device status is the low 16 bits: 0x000113FF
// gives 0x13FF. The rows with several group bits drop the winner one at a time. 0x43010005 has bit
// 30 and is an I/O error; 0x07010005 lacks it and bit 25 makes it a timeout; 0x05010005 falls to
// bit 26, 0x01010005 to bit 24. In 0x00810005 bit 16 wins over bit 23, so the device status is
// 0x0005.
const Row kRows[] = {
    {KOX_OK, KOX_DRV_OK, 0},
    {0x00010101, KOX_DRV_READER_STATUS, 0x0101},
    {0x000113FF, KOX_DRV_READER_STATUS, 0x13FF},
    {KOX_ERR_UNSUPPORTED_COMMAND, KOX_DRV_READER_STATUS, 0x41},
    {KOX_ERR_COMMAND_DENIED, KOX_DRV_READER_STATUS, 0x42},
    {KOX_ERR_UNEXPECTED_FRAME, KOX_DRV_UNEXPECTED_FRAME, 0},
    {KOX_ERR_INVALID_API_CALL, KOX_DRV_INVALID_PARAMETER, 0},
    {KOX_ERR_BUSY, KOX_DRV_BUSY, 0},
    {KOX_ERR_OUT_OF_MEMORY, KOX_DRV_OUT_OF_MEMORY, 0},
    {KOX_ERR_INVALID_KEY, KOX_DRV_ACCESS_DENIED, 0},
    {KOX_ERR_SEC_LEVEL_NOT_SUPPORTED, KOX_DRV_ACCESS_DENIED, 0},
    {KOX_ERR_CMD_TIMEOUT, KOX_DRV_TIMEOUT, 0},
    {KOX_ERR_TIMEOUT, KOX_DRV_TIMEOUT, 0},
    {KOX_ERR_FRAMEFORMAT, KOX_DRV_FRAME_FORMAT, 0},
    {KOX_ERR_BUFFER_OVERFLOW, KOX_DRV_FRAME_FORMAT, 0},
    {KOX_ERR_PAYLOAD_FORMAT, KOX_DRV_FRAME_FORMAT, 0},
    {KOX_ERR_CRYPTO_FORMAT, KOX_DRV_FRAME_FORMAT, 0},
    {KOX_ERR_NO_DEVICE_FOUND, KOX_DRV_IO_ERROR, 0},
    {KOX_ERR_OPEN_IO, KOX_DRV_IO_ERROR, 0},
    {KOX_ERR_CLOSED, KOX_DRV_IO_ERROR, 0},
    {KOX_ERR_NOT_IMPLEMENTED, KOX_DRV_IO_ERROR, 0},
    {KOX_ERR_CALLED_INVALID_FRAME, KOX_DRV_IO_ERROR, 0},
    {KOX_ERR_EXISTING_LAYER, KOX_DRV_IO_ERROR, 0},
    {KOX_ERR_INTERNAL, KOX_DRV_IO_ERROR, 0},
    {0x00800021, KOX_DRV_IO_ERROR, 0}, // unsupported group, not the one code
    {0x08000001, KOX_DRV_IO_ERROR, 0}, // communication, undefined
    {0x80000001, KOX_DRV_IO_ERROR, 0}, // library, undefined
    {0x00000001, KOX_DRV_IO_ERROR, 0}, // no group at all
    // Several group bits: the first in the order 30, 25, 26, 24, 16 wins.
    {0x43010005, KOX_DRV_IO_ERROR, 0},
    {0x07010005, KOX_DRV_TIMEOUT, 0},
    {0x05010005, KOX_DRV_FRAME_FORMAT, 0},
    {0x01010005, KOX_DRV_ACCESS_DENIED, 0},
    {0x00810005, KOX_DRV_READER_STATUS, 0x0005},
};

// GoogleTest finds this by argument-dependent lookup and uses it to name the row in a failure;
// without it the row would print as raw bytes. The stream goes back to decimal because the base
// setting would stay on it.
void PrintTo(const Row &r, std::ostream *out) {
    *out << std::hex << "0x" << r.code << " -> " << std::dec << r.status;
}

class Translation : public ::testing::TestWithParam<Row> {};

TEST_P(Translation, GivesTheLegacyStatusAndDeviceStatus) {
    const Row &r = GetParam();
    EXPECT_EQ(kox::drv::translate(r.code), r.status);
    EXPECT_EQ(kox::drv::device_status(r.code), r.device_status);
}

INSTANTIATE_TEST_SUITE_P(StatusWords, Translation, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so two rows with the same code cannot stand in the
                             // table. KOX_OK becomes x00000000; these 9 characters and the NUL fit
                             // in 16.
                             char name[16];
                             snprintf(name, sizeof name, "x%08X", info.param.code);
                             return std::string(name);
                         });

TEST(TranslationValues, LegacyStatusNumbersAreTheInterfaces) {
    // The position in this list is the expected number, so KOX_DRV_BUSY must be 2 and
    // KOX_DRV_INVALID_PARAMETER 12. A constant added in the middle of the interface would shift
    // those after it and fail.
    const int values[] = {KOX_DRV_OK,
                          KOX_DRV_READER_STATUS,
                          KOX_DRV_BUSY,
                          KOX_DRV_IDLE,
                          KOX_DRV_TIMEOUT,
                          KOX_DRV_FRAME_FORMAT,
                          KOX_DRV_UNEXPECTED_FRAME,
                          KOX_DRV_IO_ERROR,
                          KOX_DRV_BUFFER_TOO_SMALL,
                          KOX_DRV_TOO_MANY_HANDLES,
                          KOX_DRV_OUT_OF_MEMORY,
                          KOX_DRV_INVALID_HANDLE,
                          KOX_DRV_INVALID_PARAMETER};
    for (int i = 0; i < int(std::size(values)); ++i) EXPECT_EQ(values[i], i);
    // Checked apart from the list because the numbers are not contiguous: 13 lies between this one
    // and KOX_DRV_INVALID_PARAMETER.
    EXPECT_EQ(KOX_DRV_ACCESS_DENIED, 14);
}

} // namespace
