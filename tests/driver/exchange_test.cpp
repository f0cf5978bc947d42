// Command exchange over a recording reader: what goes down, byte for byte,
// and what comes back to the caller.
#include "driver_fixture.h"

#include "support/alloc_guard.h"

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::RecordingReader;
using kox_drv_test::response_frame;

// Tests queue the reader's answers in r before the call that will need them, then look at what r
// recorded. An answer left over at the end fails the test, because the driver then read fewer
// responses than the script foresaw.
class Exchange : public ::testing::Test {
  protected:
    void TearDown() override { EXPECT_TRUE(r.io().script_left() == 0) << "unused answers"; }

    // kox_exec_command with a buffer of `size` bytes; len preset to 0xEE.
    kox_drv_status exec(uint8_t group, uint8_t cmd, const Bytes &req, uint32_t size,
                        uint32_t timeout = 100) {
        // The three outputs start from different nonzero patterns, so a test can tell a value the
        // driver wrote, even a zero, from one it left alone.
        buf.assign(size, 0xCC);
        len = 0xEE;
        dev = 0xDD;
        return kox_exec_command(r.handle(), group, cmd, req.data(), uint32_t(req.size()), timeout,
                                &dev, buf.data(), &len, size);
    }

    RecordingReader r;
    Bytes buf;
    uint32_t len = 0, dev = 0;
};

TEST_F(Exchange, ExecCommandSendsTheCommandFrameAndCopiesThePayload) {
    r.answer({0xA0, 0xA1, 0xA2});
    ASSERT_EQ(exec(0x10, 0x03, {0x01, 0x02}, 8, 1234), KOX_DRV_OK);
    EXPECT_EQ(r.last().mode, KOX_MODE_NORMAL);
    // Group and command join into one code, the group in the high byte: 0x10 and 0x03 give 0x1003.
    EXPECT_EQ(r.last().code, 0x1003);
    EXPECT_EQ(r.last().timeout, 1234u);
    EXPECT_EQ(r.last().params, (Bytes{0x01, 0x02}));
    ASSERT_EQ(r.io().sent().size(), 1u);
    // After the first byte come group and command, then the parameter count as two bytes, low byte
    // first (2 is 02 00), then the parameters.
    EXPECT_EQ(r.io().sent()[0], (Bytes{0x0C, 0x10, 0x03, 0x02, 0x00, 0x01, 0x02}));
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(dev, 0u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 3), (Bytes{0xA0, 0xA1, 0xA2}));
    EXPECT_EQ(buf[3], 0xCC) << "nothing written beyond the payload";
    // Kept for the step exports: the same payload again.
    uint8_t again[3];
    uint32_t again_len = 0;
    EXPECT_EQ(kox_get_response(r.handle(), again, &again_len, 3), KOX_DRV_OK);
    EXPECT_EQ(again_len, 3u);
    EXPECT_EQ(again[2], 0xA2);
}

TEST_F(Exchange, NoTimeoutTravelsUnchanged) {
    r.answer();
    ASSERT_EQ(exec(0x00, 0x04, {}, 0, 0xFFFFFFFF), KOX_DRV_OK);
    EXPECT_EQ(r.last().timeout, 0xFFFFFFFFu);
    EXPECT_EQ(len, 0u);
}

TEST_F(Exchange, ReaderStatusesComeWithTheirDeviceStatus) {
    // Small reader statuses are qualified by the group in the high byte, so 0x04 from group 0x13
    // becomes 0x1304. The statuses 0x41 and 0x42 come through without the group: 0x41 from group
    // 0x33 stays 0x41.
    struct Case {
        uint8_t group, status;
        uint32_t device_status;
    } cases[] = {
        {0x01, 0x01, 0x0101}, {0x13, 0x04, 0x1304}, {0x33, 0x41, 0x41}, {0x00, 0x42, 0x42}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device_status);
        r.answer_status(c.status, {0x99});
        EXPECT_EQ(exec(c.group, 0x02, {}, 8), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, c.device_status);
        EXPECT_EQ(len, 0u);
        EXPECT_EQ(buf[0], 0xCC) << "the payload of an error is not copied";
        uint32_t again = 0;
        EXPECT_EQ(kox_get_response_status(r.handle(), &again), KOX_DRV_READER_STATUS);
        EXPECT_EQ(again, c.device_status);
    }
}

TEST_F(Exchange, LongPayloadIsTruncatedWithTheLengthUnwritten) {
    const Bytes ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    r.answer(ten);
    // The status is OK although ten bytes do not fit into four. A caller notices the cut by the
    // length it preset, which is left alone.
    EXPECT_EQ(exec(0x00, 0x04, {}, 4), KOX_DRV_OK);
    EXPECT_EQ(buf, (Bytes{0, 1, 2, 3}));
    EXPECT_EQ(len, 0xEEu) << "the caller's preset length stays";
    uint8_t small[4];
    uint32_t small_len = 0x77;
    // Asking for the stored payload reports the same shortage as a status, yet still fills the
    // four bytes. It does not use the payload up: the next call with room for ten gets all of it.
    EXPECT_EQ(kox_get_response(r.handle(), small, &small_len, 4), KOX_DRV_BUFFER_TOO_SMALL);
    EXPECT_EQ(small[3], 3);
    EXPECT_EQ(small_len, 0x77u);
    uint8_t whole[10];
    EXPECT_EQ(kox_get_response(r.handle(), whole, &small_len, 10), KOX_DRV_OK);
    EXPECT_EQ(small_len, 10u);
}

TEST_F(Exchange, NullResponseBuffer) {
    // An empty payload fits a buffer of size 0, so the length is written as 0. The one-byte
    // payload of the second call does not fit, and n keeps its 5.
    r.answer();
    uint32_t n = 5;
    EXPECT_EQ(kox_exec_command(r.handle(), 0, 4, nullptr, 0, 50, nullptr, nullptr, &n, 0),
              KOX_DRV_OK);
    EXPECT_EQ(n, 0u);
    r.answer({0x01});
    n = 5;
    EXPECT_EQ(kox_exec_command(r.handle(), 0, 4, nullptr, 0, 50, nullptr, nullptr, &n, 0),
              KOX_DRV_OK);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(kox_get_response(r.handle(), nullptr, &n, 0), KOX_DRV_BUFFER_TOO_SMALL);
    // A buffer size with a null buffer copies nothing either.
    EXPECT_EQ(kox_get_response(r.handle(), nullptr, &n, 8), KOX_DRV_BUFFER_TOO_SMALL);
}

TEST_F(Exchange, SendFailureReturnsItsTranslationAndLeavesThePendingStatus) {
    uint32_t n = 5, d = 5;
    // A null request with length 3 is refused before a command goes down. The device status is
    // still cleared from 5 to 0, while the length stays.
    EXPECT_EQ(kox_exec_command(r.handle(), 0, 4, nullptr, 3, 50, &d, nullptr, &n, 0),
              KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(n, 5u) << "length not written when the send fails";
    EXPECT_EQ(d, 0u);
    EXPECT_TRUE(r.commands().empty());
    EXPECT_EQ(kox_get_response_status(r.handle(), &d), KOX_DRV_TIMEOUT);

    // This time the arguments are good and the write itself fails. KOX_ERR_WRITE_IO reaches the
    // caller as KOX_DRV_IO_ERROR, and the stored status again reads as timeout, the value that
    // stands for a pending response.
    r.io().send_result = KOX_ERR_WRITE_IO;
    EXPECT_EQ(kox_exec_command(r.handle(), 0, 4, nullptr, 0, 50, &d, nullptr, &n, 0),
              KOX_DRV_IO_ERROR);
    EXPECT_EQ(kox_get_response_status(r.handle(), &d), KOX_DRV_TIMEOUT);
    EXPECT_EQ(d, 0u);
}

TEST_F(Exchange, SilentReaderTimesOut) {
    EXPECT_EQ(exec(0x00, 0x04, {}, 4, 300), KOX_DRV_TIMEOUT);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(dev, 0u);
}

TEST_F(Exchange, GarbageAndForeignFramesAreTold) {
    r.answer_raw({0x04, 0x00, 0x05, 0x00}); // answers another command
    EXPECT_EQ(exec(0x00, 0x04, {}, 4), KOX_DRV_UNEXPECTED_FRAME);
    r.answer_raw({0x24, 0x00, 0x04, 0x00}); // a bit that is clear in every response
    EXPECT_EQ(exec(0x00, 0x04, {}, 4), KOX_DRV_FRAME_FORMAT);
}

TEST_F(Exchange, LegacyModesAreSwappedOnTheWay) {
    // 1 and 2 select repeat and continuous; the other values tried, -1 included, fall back to
    // normal.
    struct Case {
        int legacy;
        uint32_t frame_mode;
    } cases[] = {{0, KOX_MODE_NORMAL}, {1, KOX_MODE_REPEAT},  {2, KOX_MODE_CONTINUOUS},
                 {7, KOX_MODE_NORMAL}, {-1, KOX_MODE_NORMAL}, {3, KOX_MODE_NORMAL}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.legacy);
        const uint8_t req[] = {0x55};
        r.answer(); // with the command's mode bits: ends every mode
        EXPECT_EQ(kox_send_command(r.handle(), c.legacy, 0x01, 0x01, req, 1, 500), KOX_DRV_OK);
        EXPECT_EQ(r.last().mode, c.frame_mode);
        EXPECT_EQ(r.last().code, 0x0101);
        EXPECT_EQ(r.last().params, Bytes{0x55});
        EXPECT_EQ(kox_run_session(r.handle(), 100), KOX_DRV_OK);
    }
}

TEST_F(Exchange, StepByStepWithBusyPolling) {
    // Sending does not wait for the answer. Its time of 5000 also outlasts the three runs of 10
    // below, which is why they end in busy and not in timeout.
    EXPECT_EQ(kox_send_command(r.handle(), 0, 0x00, 0x04, nullptr, 0, 5000), KOX_DRV_OK);
    uint32_t d = 9;
    EXPECT_EQ(kox_get_response_status(r.handle(), &d), KOX_DRV_TIMEOUT) << "pending";
    EXPECT_EQ(d, 0u);
    // Nothing yet: every short run answers busy, the command goes on.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(kox_run_session(r.handle(), 10), KOX_DRV_BUSY);
    r.io().reply(response_frame(0x0004, KOX_MODE_NORMAL, std::nullopt, {0x42, 0x43}));
    EXPECT_EQ(kox_run_session(r.handle(), 10), KOX_DRV_OK);
    uint8_t out[2];
    uint32_t n = 0;
    EXPECT_EQ(kox_get_response(r.handle(), out, &n, 2), KOX_DRV_OK);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(out[1], 0x43);
    EXPECT_EQ(kox_get_response_status(r.handle(), &d), KOX_DRV_OK);
}

TEST_F(Exchange, GetResponseWaitsForAPendingResponse) {
    EXPECT_EQ(kox_send_command(r.handle(), 0, 0x00, 0x04, nullptr, 0, 5000), KOX_DRV_OK);
    // The answer comes after a silence of 200, well inside the command's 5000. No kox_run_session
    // call is needed, as kox_get_response does the receiving.
    r.io().silence(200);
    r.io().reply(response_frame(0x0004, KOX_MODE_NORMAL, std::nullopt, {0x01}));
    uint8_t out[1];
    uint32_t n = 0;
    EXPECT_EQ(kox_get_response(r.handle(), out, &n, 1), KOX_DRV_OK);
    EXPECT_EQ(n, 1u);
}

TEST_F(Exchange, GetResponseOfASilentReaderEndsWithTheCommandTime) {
    EXPECT_EQ(kox_send_command(r.handle(), 0, 0x00, 0x04, nullptr, 0, 300), KOX_DRV_OK);
    uint8_t out[4];
    uint32_t n = 9, d = 9;
    EXPECT_EQ(kox_get_response(r.handle(), out, &n, sizeof out), KOX_DRV_TIMEOUT);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(kox_get_response_status(r.handle(), &d), KOX_DRV_TIMEOUT);
    EXPECT_EQ(d, 0u);
}

TEST_F(Exchange, GetResponseWithNothingSentIsBusy) {
    uint32_t n = 4;
    // The first call waits (the fresh slot's status is not pending but OK:
    // the payload of nothing is empty).
    EXPECT_EQ(kox_get_response(r.handle(), nullptr, &n, 0), KOX_DRV_OK);
    EXPECT_EQ(n, 0u);
    // A receive with nothing pending is an invalid call: busy.
    EXPECT_EQ(kox_run_session(r.handle(), 10), KOX_DRV_INVALID_PARAMETER);
    n = 4;
    // The same call returned OK before the refused run; that run changed the stored result.
    EXPECT_EQ(kox_get_response(r.handle(), nullptr, &n, 0), KOX_DRV_BUSY);
    EXPECT_EQ(n, 0u);
}

TEST_F(Exchange, BreakEndsAContinuousCommand) {
    EXPECT_EQ(kox_send_command(r.handle(), 2, 0x01, 0x01, nullptr, 0, 1000), KOX_DRV_OK);
    EXPECT_EQ(kox_run_session(r.handle(), 10), KOX_DRV_BUSY);
    // The break goes down as a frame of its own, with code 0xFFFF and no parameters. The handle is
    // free afterwards: the normal command below is accepted without anything else in between.
    EXPECT_EQ(kox_break_command(r.handle()), KOX_DRV_OK);
    EXPECT_EQ(r.last().mode, KOX_MODE_BREAK);
    EXPECT_EQ(r.io().sent().back(), (Bytes{0x0C, 0xFF, 0xFF, 0x00, 0x00}));
    // A normal command cannot be broken.
    r.answer();
    EXPECT_EQ(kox_send_command(r.handle(), 0, 0x00, 0x04, nullptr, 0, 100), KOX_DRV_OK);
    EXPECT_EQ(kox_break_command(r.handle()), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(kox_run_session(r.handle(), 100), KOX_DRV_OK);
}

TEST_F(Exchange, ExecCommandAllocatesNothingOnceWarm) {
    const Bytes req{1, 2, 3};
    r.answer({4, 5, 6, 7});
    ASSERT_EQ(exec(0x00, 0x08, req, 16), KOX_DRV_OK);
    r.answer({4, 5, 6, 7});
    uint8_t out[16];
    uint32_t n = 0, d = 0;
    // The counter starts after the first exchange and after the second answer is queued, so that
    // set-up is not counted. The call goes to the driver directly with arrays on the stack,
    // because exec() refills a vector.
    kox_test::AllocationCounter allocations;
    ASSERT_EQ(kox_exec_command(r.handle(), 0, 8, req.data(), 3, 100, &d, out, &n, 16), KOX_DRV_OK);
    EXPECT_EQ(allocations.count(), 0u);
}

TEST(ExchangeVersion, DriverVersionIsTheLibrarys) {
    EXPECT_STREQ(kox_get_driver_version(), kox_get_version());
    EXPECT_STREQ(kox_get_driver_version(), "4.02.00");
}

} // namespace
