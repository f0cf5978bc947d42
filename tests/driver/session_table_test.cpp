// The session table: slot allocation, handle checks, koxlib and unsupported
// sessions, the inert setters, opens and closes from several threads.
#include "driver_fixture.h"

#include <algorithm>
#include <functional>
#include <set>
#include <thread>

namespace {

using kox_drv_test::expect_no_sessions_left;

// Stand-ins for application stacks: any protocol object can be adopted.
class Sessions : public ::testing::Test {
  protected:
    // The sessions only borrow the stacks, so the check that they are closed comes before the
    // stacks are destroyed.
    void TearDown() override {
        expect_no_sessions_left();
        for (kox_protocol *p : objects_) kox_destroy(p);
    }
    // The fixture owns the object and destroys it in TearDown; a test must not destroy it itself.
    // The list has no lock, so this is for the test's main thread.
    kox_protocol *object() {
        objects_.push_back(kox_create_custom(1));
        return objects_.back();
    }
    // Opens a session on a new object and returns its handle, or -7 if the open wrote none.
    int adopt() {
        int h = -7;
        EXPECT_EQ(kox_open_koxlib_session(&h, object()), KOX_DRV_OK);
        return h;
    }

  private:
    std::vector<kox_protocol *> objects_;
};

TEST_F(Sessions, ThirtyTwoOpenTheNextIsRefusedWithMinusOne) {
    for (int i = 0; i < KOX_DRV_MAX_SESSIONS; ++i) EXPECT_EQ(adopt(), i);
    // Starts at 5 so that the -1 is seen to be written. Here the handle is overwritten, unlike
    // after a bad parameter, where it keeps its value.
    int h = 5;
    EXPECT_EQ(kox_open_koxlib_session(&h, object()), KOX_DRV_TOO_MANY_HANDLES);
    EXPECT_EQ(h, -1);
    h = 5;
    // A serial open draws on the same table. The full table is reported, and not an I/O error from
    // the port.
    EXPECT_EQ(kox_open_serial_session(&h, 0, 11, 0), KOX_DRV_TOO_MANY_HANDLES);
    EXPECT_EQ(h, -1);
    for (int i = 0; i < KOX_DRV_MAX_SESSIONS; ++i) EXPECT_EQ(kox_close_session(i), KOX_DRV_OK);
}

TEST_F(Sessions, TheLowestFreeHandleIsReusedFirst) {
    EXPECT_EQ(adopt(), 0);
    EXPECT_EQ(adopt(), 1);
    EXPECT_EQ(adopt(), 2);
    EXPECT_EQ(kox_close_session(1), KOX_DRV_OK);
    EXPECT_EQ(adopt(), 1);
    EXPECT_EQ(kox_close_session(0), KOX_DRV_OK);
    // Closing twice is refused while the slot is free. After the next adopt() handle 0 names a
    // different session, so a handle must not be used once it is closed.
    EXPECT_EQ(kox_close_session(0), KOX_DRV_INVALID_HANDLE);
    EXPECT_EQ(adopt(), 0);
    for (int h : {0, 1, 2}) EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

// Follows a stack through a session that does not own it: adopted, used, closed, and then still
// alive for the test to destroy.
TEST_F(Sessions, KoxlibSessionLeavesTheStackToTheApplication) {
    int h = 3;
    EXPECT_EQ(kox_open_koxlib_session(&h, nullptr), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(h, 3);
    // Made without object(), so TearDown does not know this stack and the test destroys it at the
    // end.
    kox_protocol *stack = kox_create();
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(kox_open_koxlib_session(&h, stack), KOX_DRV_OK);
    EXPECT_EQ(kox_get_koxlib_protocol(h), stack);
    // Closed: every exchange answers KOX_ERR_CLOSED, an I/O error.
    uint32_t dev = 9;
    EXPECT_EQ(kox_exec_command(h, 0, 4, nullptr, 0, 50, &dev, nullptr, nullptr, 0),
              KOX_DRV_IO_ERROR);
    // The device status is cleared from 9 to 0 even though the exchange never reached a reader.
    EXPECT_EQ(dev, 0u);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
    EXPECT_EQ(kox_get_koxlib_protocol(h), nullptr);
    // Still the application's: intact and its to destroy.
    EXPECT_EQ(kox_suppress_monitoring(stack), KOX_OK);
    EXPECT_EQ(kox_destroy(stack), KOX_OK);
}

// These opens store -1, where a serial or HID open that fails on its device stores the slot it
// tried. The four share one variadic pointer type, so a single call with the same arguments serves
// them all.
TEST_F(Sessions, UnsupportedKindsAnswerIoErrorWithMinusOne) {
    using Open = kox_drv_status (*)(int *, ...);
    for (Open open : {Open(kox_open_usb_session), Open(kox_open_pcsc_session),
                      Open(kox_open_pcsc_handle_session), Open(kox_open_rs485_session)}) {
        int h = 4;
        EXPECT_EQ(open(&h, 1, "x", 2), KOX_DRV_IO_ERROR);
        EXPECT_EQ(h, -1);
    }
    // No slot was taken.
    EXPECT_EQ(adopt(), 0);
    EXPECT_EQ(kox_close_session(0), KOX_DRV_OK);
}

TEST_F(Sessions, BufferSizesAreFixedAndTheSettersInert) {
    int h = adopt();
    uint32_t a = 0, b = 0, c = 0;
    // Each output may be null, and the other two are still filled.
    EXPECT_EQ(kox_get_bufsize(h, nullptr, &a, &b), KOX_DRV_OK);
    EXPECT_EQ(a, 128u);
    EXPECT_EQ(b, 128u);
    EXPECT_EQ(kox_set_bufsize(h, 64, 64, 64), KOX_DRV_OK);
    EXPECT_EQ(kox_set_alive_timeout(h, 10), KOX_DRV_OK);
    EXPECT_EQ(kox_set_checksum(h, 1), KOX_DRV_OK);
    EXPECT_EQ(kox_set_interbyte_timeout(h, 5), KOX_DRV_OK);
    a = b = 0;
    EXPECT_EQ(kox_get_bufsize(h, &a, &b, &c), KOX_DRV_OK);
    // The three sizes are still 128 each, so the 64 passed to kox_set_bufsize was accepted but not
    // applied.
    EXPECT_EQ(a + b + c, 3u * 128u);
    // Not one of the inert setters: on this valid session, with no command sent, the call is
    // refused.
    EXPECT_EQ(kox_extend_next_command_timeout(h, 1000), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

// Every export that takes a handle, called with handle h.
struct HandleCall {
    const char *name;
    std::function<kox_drv_status(int)> call;
};

// Some entries also check what the call does to its outputs when the handle is refused: the buffer
// sizes stay untouched, while device status and response length are cleared. Those checks do not
// hold for a live session, so the table is for bad handles only. A new export that takes a handle
// belongs here.
const HandleCall kHandleCalls[] = {
    {"kox_close_session", [](int h) { return kox_close_session(h); }},
    {"kox_get_bufsize",
     [](int h) {
         // One variable serves as all three outputs; it keeps its 7 only if none of them is
         // written.
         uint32_t a = 7;
         kox_drv_status s = kox_get_bufsize(h, &a, &a, &a);
         EXPECT_EQ(a, 7u);
         return s;
     }},
    {"kox_set_bufsize", [](int h) { return kox_set_bufsize(h, 64, 64, 64); }},
    {"kox_set_alive_timeout", [](int h) { return kox_set_alive_timeout(h, 1); }},
    {"kox_set_checksum", [](int h) { return kox_set_checksum(h, 1); }},
    {"kox_set_interbyte_timeout", [](int h) { return kox_set_interbyte_timeout(h, 1); }},
    {"kox_exec_command",
     [](int h) {
         uint32_t dev = 0xAA, len = 0xBB;
         uint8_t buf[4];
         kox_drv_status s = kox_exec_command(h, 0, 4, nullptr, 0, 50, &dev, buf, &len, 4);
         EXPECT_EQ(dev, 0u) << "device status cleared first";
         return s;
     }},
    {"kox_send_command", [](int h) { return kox_send_command(h, 0, 0, 4, nullptr, 0, 50); }},
    {"kox_run_session", [](int h) { return kox_run_session(h, 10); }},
    {"kox_get_response",
     [](int h) {
         uint32_t len = 0xBB;
         kox_drv_status s = kox_get_response(h, nullptr, &len, 0);
         EXPECT_EQ(len, 0u) << "response length cleared";
         return s;
     }},
    {"kox_get_response_status",
     [](int h) {
         uint32_t dev = 0;
         return kox_get_response_status(h, &dev);
     }},
    {"kox_break_command", [](int h) { return kox_break_command(h); }},
    {"kox_extend_next_command_timeout",
     [](int h) { return kox_extend_next_command_timeout(h, 1); }},
    {"kox_open_crypto_session (base)",
     [](int h) {
         const uint8_t key[16] = {};
         int handle = -5;
         kox_drv_status s = kox_open_crypto_session(&handle, h, 0x41, key);
         // A base that is no session is a bad parameter here; count it as
         // the handle check of this export.
         return s == KOX_DRV_INVALID_PARAMETER ? KOX_DRV_INVALID_HANDLE : s;
     }},
};

TEST_F(Sessions, InvalidHandlesAreRefusedByEveryExport) {
    // A live session on 0 and 1, so that handle 2 names a free slot.
    int live0 = adopt(), live1 = adopt();
    // With 32 slots, -1 and 32 lie just outside the valid range. Handle 2 is inside it but free,
    // so a range check alone would not refuse it.
    for (int h : {-1, 32, 1000, 2, INT32_MIN}) {
        for (const HandleCall &c : kHandleCalls) {
            SCOPED_TRACE(std::string(c.name) + " handle " + std::to_string(h));
            EXPECT_EQ(c.call(h), KOX_DRV_INVALID_HANDLE);
        }
        // Returns a pointer and no status, so it cannot be an entry of the table and is checked
        // here.
        EXPECT_EQ(kox_get_koxlib_protocol(h), nullptr);
    }
    // The refused calls, closes among them, must not have touched the live sessions.
    EXPECT_NE(kox_get_koxlib_protocol(live0), nullptr);
    EXPECT_EQ(kox_close_session(live0), KOX_DRV_OK);
    EXPECT_EQ(kox_close_session(live1), KOX_DRV_OK);
}

TEST_F(Sessions, ConcurrentOpensAndClosesGetDistinctHandles) {
    constexpr int kThreads = 8, kPerThread = KOX_DRV_MAX_SESSIONS / kThreads, kRounds = 200;
    std::vector<kox_protocol *> stacks;
    stacks.reserve(kThreads * kPerThread);
    for (int i = 0; i < kThreads * kPerThread; ++i) stacks.push_back(object());
    std::vector<std::vector<int>> held(kThreads);
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::thread> threads;
        threads.reserve(kThreads);
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                held[t].clear();
                for (int i = 0; i < kPerThread; ++i) {
                    int h = -1;
                    kox_protocol *mine = stacks[size_t(t) * kPerThread + i];
                    EXPECT_EQ(kox_open_koxlib_session(&h, mine), KOX_DRV_OK);
                    EXPECT_EQ(kox_get_koxlib_protocol(h), mine) << "slot handed out twice";
                    held[t].push_back(h);
                }
            });
        for (auto &t : threads) t.join();
        std::set<int> all;
        for (auto &hs : held) all.insert(hs.begin(), hs.end());
        ASSERT_EQ(all.size(), size_t(KOX_DRV_MAX_SESSIONS)) << "round " << round;
        threads.clear();
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int h : held[t]) EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
            });
        for (auto &t : threads) t.join();
    }
}

} // namespace
