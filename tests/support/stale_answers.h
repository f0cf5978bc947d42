// The stale-answer faults shared by the serial and the USB resync tests, and
// the check both run: after a spoiled Sys.CfgGetValue of key 1, every later
// command gets its own key's value, never an answer left over from before.
// Key 1 holds "K1", key 2 holds "K2".
#pragma once

#include "kox_lib.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kox_test {

struct StaleCase {
    const char *fault; // a kox-sim --fault rule
    // What the spoiled command answers over a serial line and over USB HID.
    kox_errcode over_serial;
    kox_errcode over_usb;
};

// late=N: the answer comes N ms after the command, well past the 100 ms
// command timeout of Sys.CfgGetValue (so that a loaded machine cannot bring
// it in time) and well before the 500 ms after which the barrier that
// follows the timeout is sent again. extra=N: N bytes follow a good answer;
// over USB they stand inside its report, which makes the report malformed.
inline constexpr StaleCase kStaleCases[] = {
    {"late=300,cmd=Sys.CfgGetValue", KOX_ERR_CMD_TIMEOUT, KOX_ERR_CMD_TIMEOUT},
    {"late=350,cmd=Sys.CfgGetValue,times=2", KOX_ERR_CMD_TIMEOUT, KOX_ERR_CMD_TIMEOUT},
    {"extra=3,cmd=Sys.CfgGetValue", KOX_OK, KOX_ERR_FRAMEFORMAT},
    {"extra=60,cmd=Sys.CfgGetValue,times=3", KOX_OK, KOX_ERR_FRAMEFORMAT},
};

// Test name of a case: its fault up to the first comma, e.g. "late_300".
inline std::string stale_case_name(const ::testing::TestParamInfo<StaleCase> &info) {
    std::string name;
    for (const char *p = info.param.fault; *p && *p != ','; ++p)
        name += std::isalnum(uint8_t(*p)) ? *p : '_';
    return name;
}

// The value of `key` as `stack` reads it; "" on failure, the status in *rc.
inline std::string config_value(kox_protocol *stack, uint16_t key, kox_errcode *rc) {
    uint8_t value[KOX_CFG_VALUE_MAX_LEN];
    uint32_t len = 0;
    *rc = kox_exec_Sys_CfgGetValue(stack, key, 0, value, sizeof value, &len);
    return *rc == KOX_OK ? std::string(reinterpret_cast<char *>(value), len) : "";
}

// How many answers the fault spoils: its times=N, 1 without.
inline int spoiled_answers(const char *fault) {
    const char *times = std::strstr(fault, "times=");
    return times ? std::atoi(times + 6) : 1;
}

// Reads key 1, which the fault spoils (expecting `first`), then keys 2, 1,
// 2, 2, 1: each gets its own value. Besides a timed-out command, only the
// further answers the fault spoils (times=N) may fail, as the first did.
inline void expect_answers_belong_to_commands(kox_protocol *stack, const char *fault,
                                              kox_errcode first) {
    kox_errcode rc = KOX_OK;
    std::string got = config_value(stack, 1, &rc);
    EXPECT_EQ(rc, first) << fault;
    if (rc == KOX_OK) {
        EXPECT_EQ(got, "K1") << fault;
    }
    int spoiled_left = spoiled_answers(fault) - 1;
    for (uint16_t key : {2, 1, 2, 2, 1}) {
        got = config_value(stack, key, &rc);
        if (rc == KOX_ERR_CMD_TIMEOUT) continue;
        if (rc != KOX_OK && rc == first && spoiled_left-- > 0) continue;
        EXPECT_EQ(rc, KOX_OK) << fault << " key " << key;
        EXPECT_EQ(got, key == 1 ? "K1" : "K2") << fault << " key " << key;
    }
}

} // namespace kox_test
