/*
 * Checks the numeric layout of status words on constants alone, without a stack or a frame. The
 * first test packs a device result from a command and a status, the second tells communication,
 * library and device results apart by their group bits, and the third goes through a list of
 * library codes to make sure that no number is used twice.
 */
#include "kox_errcode.h"

#include <gtest/gtest.h>

TEST(StatusWord, DeviceStatusCarriesCommandGroupAndStatusByte) {
    EXPECT_EQ(KOX_ERR_STATUS(0x0005, 0x00), 0x00010000u);
    EXPECT_EQ(KOX_ERR_STATUS(0x0102, 0x43), 0x00010143u);
    // The high byte 0x4A of the command moves to bits 8 to 15; its low byte 0x05 does not appear
    // in the result.
    EXPECT_EQ(KOX_ERR_STATUS(0x4A05, 0x43), 0x00014A43u);
    EXPECT_EQ(KOX_ERR_STATUS(0x4A05, 0x1FF), 0x00014AFFu);
}

TEST(StatusWord, GroupMasksSeparateCommunicationLibraryAndDevice) {
    EXPECT_NE(KOX_ERR_CMD_TIMEOUT & KOX_ERRGRP_COMMUNICATION, 0u);
    EXPECT_EQ(KOX_ERR_CMD_TIMEOUT & KOX_ERRGRP_LIBRARY, 0u);
    EXPECT_EQ(KOX_ERR_OUT_OF_MEMORY & KOX_ERRGRP_COMMUNICATION, 0u);
    EXPECT_NE(KOX_ERR_OUT_OF_MEMORY & KOX_ERRGRP_LIBRARY, 0u);
    EXPECT_EQ(0x00010001u & KOX_ERRMASK_GROUP, KOX_ERRGRP_DEVICE);
    EXPECT_NE(KOX_ERR_UNSUPPORTED_COMMAND & KOX_ERRMASK_GROUP, KOX_ERRGRP_DEVICE);
}

TEST(StatusWord, LibraryCodesHaveOneGroupBitAndDistinctNumbers) {
    const kox_errcode codes[] = {
        KOX_ERR_UNSUPPORTED_COMMAND,
        KOX_ERR_SEC_LEVEL_NOT_SUPPORTED,
        KOX_ERR_COMMAND_DENIED,
        KOX_ERR_INVALID_KEY,
        KOX_ERR_CMD_TIMEOUT,
        KOX_ERR_TIMEOUT,
        KOX_ERR_FRAMEFORMAT,
        KOX_ERR_BUFFER_OVERFLOW,
        KOX_ERR_PAYLOAD_FORMAT,
        KOX_ERR_CRYPTO_FORMAT,
        KOX_ERR_UNEXPECTED_FRAME,
        KOX_ERR_INVALID_API_CALL,
        KOX_ERR_NOT_IMPLEMENTED,
        KOX_ERR_BUSY,
        KOX_ERR_CLOSED,
        KOX_ERR_CALLED_INVALID_FRAME,
        KOX_ERR_EXISTING_LAYER,
        KOX_ERR_INTERNAL,
        KOX_ERR_OUT_OF_MEMORY,
        KOX_ERR_OPEN_IO,
        KOX_ERR_WRITE_IO,
        KOX_ERR_WAIT_IO,
        KOX_ERR_READ_IO,
        KOX_ERR_CLOSE_IO,
        KOX_ERR_GEN_RANDOM_DATA,
        KOX_ERR_NO_DEVICE_FOUND,
        KOX_ERR_AMBIGUOUS_DEVICE,
    };
    // Indexed by code number: the two ASSERTs on the range end the test before a number above 0x29
    // could index past the 0x30 slots.
    bool seen[0x30] = {};
    for (kox_errcode code : codes) {
        uint32_t group = code & KOX_ERRMASK_GROUP;
        EXPECT_EQ(__builtin_popcount(group), 1) << std::hex << code;
        EXPECT_GE(group, 0x00800000u) << std::hex << code;
        uint32_t number = code & KOX_ERRMASK_CODE;
        ASSERT_GE(number, 0x01u);
        ASSERT_LE(number, 0x29u);
        EXPECT_FALSE(seen[number]) << "code number reused: " << std::hex << number;
        seen[number] = true;
    }
}
