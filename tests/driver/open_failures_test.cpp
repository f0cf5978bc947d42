// Every open with each of its library allocations failing in turn: a clear
// status, the slot free again, nothing leaked (AddressSanitizer's leak check
// covers the last part), and the next open succeeds.
#include "driver_fixture.h"

#include "model/secure_commands.h"
#include "support/alloc_guard.h"

#include <functional>

namespace {

using namespace kox_drv_test;

const std::array<uint8_t, 16> kKey = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                                      0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40};

// Runs `open` with the n-th allocation failing for n = 1, 2, ... until it
// succeeds; returns the handle of that success.
int open_through_failures(const std::function<kox_drv_status(int *)> &open) {
    for (uint64_t n = 1; n < 500; ++n) {
        int h = -9;
        kox_drv_status s;
        bool delivered;
        {
            kox_test::FailNthAllocation fail(n);
            s = open(&h);
            delivered = fail.delivered();
        }
        if (!delivered) {
            EXPECT_EQ(s, KOX_DRV_OK);
            return h;
        }
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        if (s == KOX_DRV_OK) {
            // A failure the stack recovered from: a working session anyway.
            EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
            continue;
        }
        EXPECT_NE(s, KOX_DRV_TOO_MANY_HANDLES);
        for (int slot = 0; slot < KOX_DRV_MAX_SESSIONS; ++slot)
            EXPECT_EQ(kox_get_koxlib_protocol(slot), nullptr) << "slot " << slot << " in use";
    }
    ADD_FAILURE() << "never succeeded";
    return -1;
}

class OpenFailures : public HidSimTest {
  protected:
    void TearDown() override {
        expect_no_sessions_left();
        HidSimTest::TearDown();
    }
};

TEST_F(OpenFailures, SerialSession) {
    KoxSimSerial sim;
    ASSERT_TRUE(sim.started());
    int h = open_through_failures(
        [&](int *h) { return kox_open_serial_session(h, sim.port_index(), 11, 0); });
    EXPECT_EQ(h, 0);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

TEST_F(OpenFailures, HidSession) {
    hidsim::add_reader(12345678);
    int h = open_through_failures([](int *h) { return kox_open_hid_session(h, "12345678"); });
    EXPECT_EQ(h, 0);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

TEST_F(OpenFailures, CryptoSessionOverTheVirtualUsbReader) {
    // A fresh reader and base for every try: a failed crypto open takes the
    // base, and an authentication cut short leaves the reader mid-way.
    std::shared_ptr<kox::sim::SecureSession> session;
    auto open = [&](int *h) {
        session.reset();
        hidsim::reset();
        int dev = hidsim::add_reader(12345678);
        kox::sim::SecureKeys keys;
        keys[1] = kKey;
        session = kox::sim::install_secure_commands(*hidsim::model(dev), keys);
        kox_protocol *stack = kox_create();
        if (!stack) return KOX_DRV_OUT_OF_MEMORY;
        kox_set_io(stack, kox_create_usb_hid(12345678));
        int base = -1;
        kox_drv_status s = kox_open_koxlib_session(&base, stack);
        if (s != KOX_DRV_OK) {
            kox_destroy(stack);
            return s;
        }
        s = kox_open_crypto_session(h, base, 0xD1, kKey.data());
        if (kox_get_koxlib_protocol(base) == stack) { // refused before the hand-over
            kox_close_session(base);
            kox_destroy(stack);
        }
        return s;
    };
    int h = open_through_failures(open);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

} // namespace
