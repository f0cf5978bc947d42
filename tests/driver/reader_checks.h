// A short legacy conversation with a simulated reader, the same over every
// kind of session: reader information, a configuration value round trip,
// a reader status, an unknown command. An unknown command is device status
// 0x41, or inside a secure channel's tunnel group and status byte (0x3341).
#pragma once

#include "kox_driver.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kox_drv_test {

inline void expect_reader_talks(int h, uint32_t unknown_command_status = 0x41) {
    uint8_t info[64] = {};
    uint32_t len = 0, dev = 7;
    ASSERT_EQ(kox_exec_command(h, 0x00, 0x04, nullptr, 0, 500, &dev, info, &len, sizeof info),
              KOX_DRV_OK);
    EXPECT_EQ(len, 41u);
    EXPECT_EQ(std::memcmp(info, "KOX-SIM", 7), 0);
    EXPECT_EQ(dev, 0u);

    const uint8_t set[] = {0x01, 0x02, 0x03, 0x02, 0xAB, 0xCD};
    EXPECT_EQ(kox_exec_command(h, 0x00, 0x09, set, sizeof set, 2000, &dev, nullptr, &len, 0),
              KOX_DRV_OK);
    const uint8_t get[] = {0x01, 0x02, 0x03};
    uint8_t value[8] = {};
    EXPECT_EQ(
        kox_exec_command(h, 0x00, 0x08, get, sizeof get, 500, &dev, value, &len, sizeof value),
        KOX_DRV_OK);
    ASSERT_EQ(len, 3u);
    EXPECT_EQ(value[0], 2);
    EXPECT_EQ(value[2], 0xCD);

    const uint8_t missing[] = {0x7E, 0x7E, 0x01};
    EXPECT_EQ(kox_exec_command(h, 0x00, 0x08, missing, sizeof missing, 500, &dev, value, &len,
                               sizeof value),
              KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x0003u);
    uint32_t again = 0;
    EXPECT_EQ(kox_get_response_status(h, &again), KOX_DRV_READER_STATUS);
    EXPECT_EQ(again, 0x0003u);

    EXPECT_EQ(kox_exec_command(h, 0x33, 0x00, nullptr, 0, 500, &dev, nullptr, &len, 0),
              KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, unknown_command_status);
}

} // namespace kox_drv_test
