// Every answer belongs to its command: a reader that answers late, or sends
// bytes after an answer, does not make a later command take a stale answer.
// kox-sim runs in a child process with --fault, as a user would run it.
#include "kox_lib.h"
#include "support/child_process.h"
#include "support/stale_answers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kox_test::StaleCase;

struct SerialResync : ::testing::TestWithParam<StaleCase> {
    kox_protocol *stack = nullptr;
    void TearDown() override {
        if (stack) kox_destroy(stack);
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
    kox_test::expect_answers_belong_to_commands(stack, c.fault, c.over_serial);
}

INSTANTIATE_TEST_SUITE_P(KoxSimFaults, SerialResync, ::testing::ValuesIn(kox_test::kStaleCases),
                         kox_test::stale_case_name);

} // namespace
