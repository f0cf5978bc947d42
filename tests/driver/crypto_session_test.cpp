// Crypto sessions: the secure channel over a koxlib session's unopened
// stack, in process, over kox-sim on a pseudo-terminal and over the hidapi
// simulation; and every path in which the base's stack changes hands. Run
// under AddressSanitizer, a path that reaches a freed stack or frees one
// twice fails here.
#include "driver_fixture.h"
#include "reader_checks.h"

#include "model/secure_commands.h"
#include "model/secure_session.h"

#include <algorithm>

namespace {

using namespace kox_drv_test;

const std::array<uint8_t, 16> kKey = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                      0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
const std::array<uint8_t, 16> kWrongKey = {0xEE};
// Device status of an unknown command answered inside the tunnel.
constexpr uint32_t kTunnelledUnknown = 0x3341;

bool contains(const Bytes &haystack, const Bytes &needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

class CryptoSession : public ::testing::Test {
  protected:
    void TearDown() override { expect_no_sessions_left(); }

    // A crypto session in `mode` over `base`, whose model gets the key of
    // level 1; -1 when it fails to open.
    static int secured(SimSession &base, uint32_t mode) {
        base.install_secure(1, kKey);
        kox_drv_status status;
        int h = base.open_crypto(mode, kKey.data(), &status);
        EXPECT_EQ(status, KOX_DRV_OK);
        return status == KOX_DRV_OK ? h : -1;
    }
};

// Security modes and what they make of the channel.
struct ModeCase {
    uint32_t mode;
    bool authenticates, encrypts;
};

class CryptoModes : public CryptoSession, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CryptoModes, TalksThroughTheChannelItDescribes) {
    const ModeCase c = GetParam();
    SimSession base(false);
    const int base_handle = base.handle();
    int h = secured(base, c.mode);
    ASSERT_GE(h, 0);
    EXPECT_NE(h, base_handle);
    expect_reader_talks(h, kTunnelledUnknown);
    // Sec.AuthPhase1 on the wire only with an authentication.
    const Bytes auth{0x0C, uint8_t(kox::commands::code_named("Sec.AuthPhase1") >> 8),
                     uint8_t(kox::commands::code_named("Sec.AuthPhase1"))};
    EXPECT_EQ(contains(base.host_bytes(), auth), c.authenticates);
    // The configuration value of expect_reader_talks travels in clear only
    // with a MAC.
    EXPECT_EQ(contains(base.host_bytes(), {0x01, 0x02, 0x03, 0x02, 0xAB, 0xCD}), !c.encrypts);
    // The base handed its stack over and is no session any more.
    EXPECT_EQ(kox_get_koxlib_protocol(base_handle), nullptr);
    EXPECT_EQ(kox_exec_command(base_handle, 0, 4, nullptr, 0, 50, nullptr, nullptr, nullptr, 0),
              KOX_DRV_INVALID_HANDLE);
}

INSTANTIATE_TEST_SUITE_P(Modes, CryptoModes,
                         ::testing::Values(ModeCase{0x41, false, true}, ModeCase{0x91, true, false},
                                           ModeCase{0xD1, true, true}, ModeCase{0x51, true, true},
                                           ModeCase{0x01, false, false},
                                           ModeCase{0xFFFFFF21, false, false}));

TEST_F(CryptoSession, WrongKeyIsAccessDeniedAndTheBaseStackIsGone) {
    SimSession base(false);
    base.install_secure(1, kKey);
    const int base_handle = base.handle();
    kox_drv_status status;
    int h = base.open_crypto(0xD1, kWrongKey.data(), &status);
    EXPECT_EQ(status, KOX_DRV_ACCESS_DENIED);
    EXPECT_NE(h, base_handle);
    EXPECT_EQ(base.stack(), nullptr) << "destroyed with the crypto session's stack";
    EXPECT_EQ(kox_get_koxlib_protocol(base_handle), nullptr);
    EXPECT_EQ(kox_get_koxlib_protocol(h), nullptr);
    // Both slots are free again: the lowest comes first.
    SimSession again;
    EXPECT_EQ(again.handle(), std::min(h, base_handle));
}

TEST_F(CryptoSession, BadLevelOrNullKeyLeavesTheBaseIntact) {
    SimSession base(false);
    for (uint32_t mode : {0x40u, 0x44u, 0x4Fu}) {
        kox_drv_status status;
        base.open_crypto(mode, kKey.data(), &status);
        EXPECT_EQ(status, KOX_DRV_INVALID_PARAMETER) << mode;
    }
    kox_drv_status status;
    base.open_crypto(0x41, nullptr, &status);
    EXPECT_EQ(status, KOX_DRV_INVALID_PARAMETER);
    // Still the base's session and usable.
    ASSERT_EQ(kox_get_koxlib_protocol(base.handle()), base.stack());
    ASSERT_EQ(kox_open(base.stack()), KOX_OK);
    expect_reader_talks(base.handle());
}

TEST_F(CryptoSession, OpenedBaseIsRefusedUpFrontAndStaysUsable) {
    SimSession base(true);
    kox_drv_status status;
    int h = base.open_crypto(0x41, kKey.data(), &status);
    EXPECT_EQ(status, KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(kox_get_koxlib_protocol(h), nullptr);
    EXPECT_EQ(kox_get_koxlib_protocol(base.handle()), base.stack());
    expect_reader_talks(base.handle());
}

TEST_F(CryptoSession, SharedBaseStackIsRefused) {
    SimSession base(false);
    int twin = -1;
    ASSERT_EQ(kox_open_koxlib_session(&twin, base.stack()), KOX_DRV_OK);
    kox_drv_status status;
    base.open_crypto(0x41, kKey.data(), &status);
    EXPECT_EQ(status, KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(kox_get_koxlib_protocol(base.handle()), base.stack());
    EXPECT_EQ(kox_close_session(twin), KOX_DRV_OK);
}

TEST_F(CryptoSession, BaseThatIsNoSessionIsRefused) {
    const uint8_t *key = kKey.data();
    for (int base : {-1, 32, 1000, 9}) {
        int h = 66;
        EXPECT_EQ(kox_open_crypto_session(&h, base, 0x41, key), KOX_DRV_INVALID_PARAMETER);
        EXPECT_EQ(kox_get_koxlib_protocol(h), nullptr);
    }
}

TEST_F(CryptoSession, OwnedSessionsAndCryptoSessionsAreNoBase) {
    SimSession base(false);
    int crypto = secured(base, 0x41);
    ASSERT_GE(crypto, 0);
    // A crypto session's stack is opened: refused, and it keeps working.
    int nested = -1;
    EXPECT_EQ(kox_open_crypto_session(&nested, crypto, 0x41, kKey.data()),
              KOX_DRV_INVALID_PARAMETER);
    expect_reader_talks(crypto, kTunnelledUnknown);
    // So is a serial session's.
    KoxSimSerial sim;
    ASSERT_TRUE(sim.started());
    int serial = -1;
    ASSERT_EQ(kox_open_serial_session(&serial, sim.port_index(), 11, 0), KOX_DRV_OK);
    EXPECT_EQ(kox_open_crypto_session(&nested, serial, 0x41, kKey.data()),
              KOX_DRV_INVALID_PARAMETER);
    expect_reader_talks(serial);
    EXPECT_EQ(kox_close_session(serial), KOX_DRV_OK);
}

TEST_F(CryptoSession, ClosingTheCryptoSessionFreesBothStacks) {
    SimSession base(false);
    int h = secured(base, 0x91);
    ASSERT_GE(h, 0);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
    EXPECT_EQ(kox_get_koxlib_protocol(h), nullptr);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_INVALID_HANDLE);
}

// A koxlib session over a standard stack on `io`, not opened: the base an
// application hands to kox_open_crypto_session.
int unopened_base(kox_protocol *io) {
    kox_protocol *stack = kox_create();
    EXPECT_EQ(kox_suppress_monitoring(stack), KOX_OK);
    EXPECT_EQ(kox_set_io(stack, io), KOX_OK);
    int h = -1;
    EXPECT_EQ(kox_open_koxlib_session(&h, stack), KOX_DRV_OK);
    return h;
}

TEST_F(CryptoSession, OverKoxSimOnAPseudoTerminal) {
    const std::string key_hex = "101112131415161718191a1b1c1d1e1f";
    KoxSimSerial sim({"--secure"}, 40, {{"KOX_SIM_SEC_KEY1", key_hex.c_str()}});
    ASSERT_TRUE(sim.started());
    int base = unopened_base(kox_create_rs232(sim.path().c_str(), 115200, 'N'));
    int h = -1;
    ASSERT_EQ(kox_open_crypto_session(&h, base, 0xD1, kKey.data()), KOX_DRV_OK);
    expect_reader_talks(h, kTunnelledUnknown);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);

    base = unopened_base(kox_create_rs232(sim.path().c_str(), 115200, 'N'));
    EXPECT_EQ(kox_open_crypto_session(&h, base, 0xD1, kWrongKey.data()), KOX_DRV_ACCESS_DENIED);
    EXPECT_EQ(kox_get_koxlib_protocol(base), nullptr);
}

class CryptoOverUsb : public HidSimTest {
  protected:
    void TearDown() override {
        expect_no_sessions_left();
        HidSimTest::TearDown();
    }
};

TEST_F(CryptoOverUsb, OverTheVirtualUsbReader) {
    int dev = hidsim::add_reader(12345678);
    ASSERT_NE(hidsim::model(dev), nullptr);
    kox::sim::SecureKeys keys;
    keys[1] = kKey;
    auto session = kox::sim::install_secure_commands(*hidsim::model(dev), keys);
    for (uint32_t mode : {0x41u, 0xD1u}) {
        SCOPED_TRACE(mode);
        int base = unopened_base(kox_create_usb_hid(12345678));
        int h = -1;
        ASSERT_EQ(kox_open_crypto_session(&h, base, mode, kKey.data()), KOX_DRV_OK);
        expect_reader_talks(h, kTunnelledUnknown);
        EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
    }
}

} // namespace
