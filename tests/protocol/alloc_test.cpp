// Allocation behaviour of command execution: nothing in steady state, and
// every failed allocation ends in a status.
#include "reader_fixture.h"

#include "support/alloc_guard.h"

#include <algorithm>
#include <initializer_list>

using kox_test::Bytes;

namespace {

// A reader's answer: its header followed by `fill` bytes of `value`.
Bytes answer(std::initializer_list<uint8_t> head, size_t fill, uint8_t value) {
    // Counts and breaks memory allocations while commands run against scripted reader answers. One
    // test warms a stack up and then expects no further allocation; the other fails the first
    // allocation, then the second and so on, each time on a new stack, until a command gets
    // through undisturbed.
    Bytes r(head.size() + fill, value);
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

Bytes info_answer() { return answer({0x04, 0x00, 0x04, KOX_SYS_INFO_LEN}, KOX_SYS_INFO_LEN, 0x33); }

class Allocations : public kox_test::ReaderStack {
  protected:
    void reply_info() { io.reply(info_answer()); }
    // The 17 payload bytes are a length byte of 16 and the 16 value bytes.
    void reply_value() { io.reply(answer({0x04, 0x00, 0x08, 17, 16}, 16, 0x44)); }
};

} // namespace

TEST_F(Allocations, ExecThroughAStandardStackAllocatesNothingAfterTheFirstCommand) {
    uint8_t info[KOX_SYS_INFO_LEN];
    uint8_t value[16];
    reply_info();
    reply_value();
    ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
    ASSERT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x0102, 3, value, 16, nullptr), KOX_OK);
    // All answers are queued before counting starts, because building them allocates too.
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
    const Bytes info_reply = info_answer();
    // If a first command made three allocations, rounds 1 to 3 would fail and round 4 would end
    // the loop.
    for (uint64_t n = 1;; ++n) {
        SCOPED_TRACE(n);
        kox_test::ScriptedTransport io;
        kox_protocol *stack = kox_create();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(kox_set_io(stack, io.release()), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        // One answer for the disturbed command and one for the retry, queued before the failure is
        // armed.
        io.reply(info_reply);
        io.reply(info_reply);
        uint8_t info[KOX_SYS_INFO_LEN];
        kox_errcode rc;
        bool delivered;
        {
            kox_test::FailNthAllocation fail(n);
            rc = kox_exec_Sys_GetInfo(stack, info);
            // Read while the guard exists; the checks follow after its scope, so their own
            // allocations are not hit.
            delivered = fail.delivered();
        }
        EXPECT_EQ(rc, delivered ? KOX_ERR_OUT_OF_MEMORY : KOX_OK);
        EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK) << "usable again";
        EXPECT_EQ(kox_destroy(stack), KOX_OK);
        if (!delivered) break;
        // Stops a loop that would otherwise never end.
        ASSERT_LT(n, 100u);
    }
}
