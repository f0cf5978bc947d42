// Allocation behaviour of command execution: nothing in steady state, and
// every failed allocation ends in a status.
#include "reader_fixture.h"

#include "support/alloc_guard.h"

using kox_test::Bytes;

namespace {

class Allocations : public kox_test::ReaderStack {
  protected:
    void reply_info() {
        Bytes r = {0x04, 0x00, 0x04, KOX_SYS_INFO_LEN};
        r.resize(r.size() + KOX_SYS_INFO_LEN, 0x33);
        io.reply(r);
    }
    void reply_value() {
        Bytes r = {0x04, 0x00, 0x08, 17, 16};
        r.resize(r.size() + 16, 0x44);
        io.reply(r);
    }
};

} // namespace

TEST_F(Allocations, ExecThroughAStandardStackAllocatesNothingAfterTheFirstCommand) {
    uint8_t info[KOX_SYS_INFO_LEN];
    uint8_t value[16];
    reply_info();
    reply_value();
    ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
    ASSERT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x0102, 3, value, 16, nullptr), KOX_OK);
    for (int i = 0; i < 50; ++i) {
        reply_info();
        reply_value();
    }
    kox_test::AllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
        ASSERT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x0102, 3, value, 16, nullptr), KOX_OK);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(AllocationFailures, EveryFailedAllocationOfAFirstCommandIsOutOfMemoryAndRecoverable) {
    Bytes info_reply = {0x04, 0x00, 0x04, KOX_SYS_INFO_LEN};
    info_reply.resize(info_reply.size() + KOX_SYS_INFO_LEN, 0x33);
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        kox_test::ScriptedTransport io;
        kox_protocol *stack = kox_create();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(kox_set_io(stack, io.release()), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        io.reply(info_reply);
        io.reply(info_reply);
        uint8_t info[KOX_SYS_INFO_LEN];
        kox_errcode rc;
        bool delivered;
        {
            kox_test::FailNthAllocation fail(n);
            rc = kox_exec_Sys_GetInfo(stack, info);
            delivered = fail.delivered();
        }
        EXPECT_EQ(rc, delivered ? KOX_ERR_OUT_OF_MEMORY : KOX_OK);
        EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK) << "usable again";
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        if (!delivered) break;
        ASSERT_LT(n, 100u);
    }
}
