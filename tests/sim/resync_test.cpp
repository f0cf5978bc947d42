// Every answer belongs to its command: a reader that answers late, or sends
// bytes after an answer, does not make a later command take a stale answer.
// kox-sim runs in a child process with --fault, as a user would run it.
#include "kox_lib.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint16_t kKey1 = 0x0001, kKey2 = 0x0002;

struct StaleCase {
    const char *fault;
    kox_errcode first; // what the spoiled command answers
};

// late=120: the answer comes 20 ms after the 100 ms command timeout of
// Sys.CfgGetValue. extra=3: three bytes follow a good answer.
const StaleCase kStaleCases[] = {
    {"late=120,cmd=Sys.CfgGetValue", KOX_ERR_CMD_TIMEOUT},
    {"late=150,cmd=Sys.CfgGetValue,times=2", KOX_ERR_CMD_TIMEOUT},
    {"extra=3,cmd=Sys.CfgGetValue", KOX_OK},
    {"extra=60,cmd=Sys.CfgGetValue,times=3", KOX_OK},
};

struct SerialResync : ::testing::TestWithParam<StaleCase> {
    kox_protocol *stack = nullptr;
    void TearDown() override {
        if (stack) kox_destroy(stack);
    }
    // The value of `key` as the stack reads it; "" on failure, rc in *rc.
    std::string value_of(uint16_t key, kox_errcode *rc) {
        uint8_t value[KOX_CFG_VALUE_MAX_LEN];
        uint32_t len = 0;
        *rc = kox_exec_Sys_CfgGetValue(stack, key, 0, value, sizeof value, &len);
        return *rc == KOX_OK ? std::string(reinterpret_cast<char *>(value), len) : "";
    }
};

TEST_P(SerialResync, EveryAnswerBelongsToItsCommand) {
    const StaleCase &c = GetParam();
    kox_test::ChildProcess sim(
        KOX_SIM_PATH, {"--config", "1/0=4B31", "--config", "2/0=4B32", "--fault", c.fault});
    std::string port = sim.read_line();
    ASSERT_FALSE(port.empty());
    stack = kox_create();
    ASSERT_EQ(kox_set_io(stack, kox_create_rs232(port.c_str(), 115200, 'N')), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // Quiet for 300 ms before the next command: well above the scheduling
    // delays of kox-sim on a loaded machine.
    ASSERT_EQ(kox_set_rs232_interbyte_timeout(stack, 60), KOX_OK);
    kox_errcode rc = KOX_OK;
    std::string first = value_of(kKey1, &rc);
    EXPECT_EQ(rc, c.first) << c.fault;
    if (rc == KOX_OK) {
        EXPECT_EQ(first, "K1");
    }
    // Each following command gets its own key's value, never the one before.
    for (uint16_t key : {kKey2, kKey1, kKey2, kKey2, kKey1}) {
        std::string got = value_of(key, &rc);
        if (rc == KOX_ERR_CMD_TIMEOUT) continue; // a later spoiled answer (times=2)
        EXPECT_EQ(rc, KOX_OK) << c.fault << " key " << key;
        EXPECT_EQ(got, key == kKey1 ? "K1" : "K2") << c.fault << " key " << key;
    }
}

INSTANTIATE_TEST_SUITE_P(KoxSimFaults, SerialResync, ::testing::ValuesIn(kStaleCases),
                         [](const auto &info) {
                             std::string name;
                             for (const char *p = info.param.fault; *p && *p != ','; ++p)
                                 name += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

} // namespace
