// Every answer belongs to its command over USB too: the reader model behind
// the hidapi simulation spoils answers with the simulator's own faults.
#include "kox_cmd.h"
#include "model/faults.h"
#include "model/reader.h"
#include "support/stale_answers.h"
#include "usb_fixture.h"

#include <string>

using namespace usb_test;

namespace {

using kox_test::StaleCase;

class UsbResync : public UsbTest, public ::testing::WithParamInterface<StaleCase> {
  protected:
    void SetUp() override {
        UsbTest::SetUp();
        dev = hidsim::add_reader(4711);
        stack = kox_create();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(kox_set_io(stack, kox_create_usb_hid(4711)), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
    }
    void TearDown() override {
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        UsbTest::TearDown();
    }
    int dev = -1;
    kox_protocol *stack = nullptr;
};

TEST_P(UsbResync, EveryAnswerBelongsToItsCommand) {
    const StaleCase &c = GetParam();
    ASSERT_EQ(kox_exec_Sys_CfgSetValue(stack, 1, 0, reinterpret_cast<const uint8_t *>("K1"), 2),
              KOX_OK);
    ASSERT_EQ(kox_exec_Sys_CfgSetValue(stack, 2, 0, reinterpret_cast<const uint8_t *>("K2"), 2),
              KOX_OK);
    kox::sim::Reader *reader = hidsim::model(dev);
    ASSERT_NE(reader, nullptr);
    std::string error;
    auto rule = kox::sim::parse_fault_rule(c.fault, reader->handlers(), error);
    ASSERT_TRUE(rule) << error;
    reader->faults().add(*rule);
    kox_test::expect_answers_belong_to_commands(stack, c.fault, c.over_usb);
}

INSTANTIATE_TEST_SUITE_P(SimFaults, UsbResync, ::testing::ValuesIn(kox_test::kStaleCases),
                         kox_test::stale_case_name);

// hidapi answers 0 for an empty report as for none: one that comes before
// the time is up is a malformed report, not a timeout of the whole command.
TEST_F(UsbResync, EmptyReportIsAFrameFormatError) {
    uint8_t info[KOX_SYS_INFO_LEN];
    ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
    hidsim::inject_fault(dev, hidsim::Fault::EmptyReportFirst);
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_ERR_FRAMEFORMAT);
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK) << "the answer behind it is discarded";
    kox_protocol *io = kox_get_layer(stack, KOX_LAYER_IO);
    hidsim::push_input_report(dev, {});
    EXPECT_EQ(kox_recv_any_frame(io, 500), KOX_ERR_FRAMEFORMAT);
    EXPECT_LT(io->recv_time, 500u);
    EXPECT_EQ(kox_recv_any_frame(io, 50), KOX_ERR_TIMEOUT) << "no report at all";
    EXPECT_EQ(io->recv_time, 50u);
}

} // namespace
