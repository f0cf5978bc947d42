// The handler's entry points called directly, as pcscd calls them, against
// kox-sim on a pseudo-terminal with a simulated ISO 14443-4 card.
#include "handler_calls.h"
#include "pcsc_api.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr DWORD kLun = 0x20000; // reader index 2, slot 0
// The card application of the simulator: its AID and a free 16-byte file.
const Bytes kSelectApp = {0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01};
// Selects by the file identifier 0x0102; P2 0x0C asks for no response data, so success is the bare
// status word 90 00.
const Bytes kSelectFree = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x01, 0x02};
// ATS with TA1, TB1, TC1 and the historical bytes "KOX".
const std::string kAts = "08780077024B4F58";
// Built by the PC/SC rule for contactless cards: in 0x83 the 8 announces a further interface byte
// and the 3 counts the historical bytes, 0x80 and 0x01 lead to T=1, then "KOX" follows. The last
// byte is the XOR of everything after 0x3B, here 0x5E.
const Bytes kAtr = {0x3B, 0x83, 0x80, 0x01, 0x4B, 0x4F, 0x58, 0x83 ^ 0x80 ^ 0x01 ^ 0x4B ^ 0x4F ^ 0x58};

// A test calls start() first, which runs the simulator and opens kLun on its port. TearDown closes
// the channel before the members are destroyed, so the simulator held in `sim` is still owned
// while the handler lets go of the port.
struct Handler : ::testing::Test {
    kox_test::TempDir dir;
    std::unique_ptr<kox_test::ChildProcess> sim;
    std::string port;

    // The named file is never created, so the handler runs on its defaults whatever configuration
    // the host has. The variable must be set before the channel is created; the secure channel
    // test replaces it in time for that.
    void SetUp() override { setenv("KOX_IFD_CONFIG", dir.file("none.conf").c_str(), 1); }
    void TearDown() override {
        // The result is ignored because a test may have closed the channel itself or never opened
        // it.
        IFDHCloseChannel(kLun);
        unsetenv("KOX_IFD_CONFIG");
    }

    // kox-sim with the card "c" in the field as `present` says.
    void start(const std::string &present, std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--card", "c=04A1B2C3D4E5F6,type=iso14443-4a,ats=" + kAts,
                                         "--present", present};
        args.insert(args.end(), extra.begin(), extra.end());
        sim = std::make_unique<kox_test::ChildProcess>(KOX_SIM_PATH, args,
                                                       kox_test::ChildProcess::Env{{"KOX_LOGS", "disabled"}});
        // The first line the simulator prints is taken as the name of its pseudo-terminal, so the
        // channel can only be created after reading it.
        port = sim->read_line();
        ASSERT_FALSE(port.empty());
        ASSERT_EQ(IFDHCreateChannelByName(kLun, port.data()), IFD_SUCCESS);
    }

    RESPONSECODE transmit(const Bytes &apdu, Bytes &response, DWORD capacity = 512) {
        return kox_test::ifd_transmit(kLun, apdu, response, capacity);
    }

    Bytes power_up() { return kox_test::ifd_power_up(kLun); }
};

} // namespace

TEST_F(Handler, PowersUpWithTheAtrOfTheAtsAndExchangesApdus) {
    start("c@0");
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT);
    EXPECT_EQ(power_up(), kAtr);

    Bytes atr(MAX_ATR_SIZE);
    // The length goes both ways: the buffer's capacity on the way in, the ATR's length on the way
    // out.
    DWORD len = DWORD(atr.size());
    ASSERT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_ATR, &len, atr.data()), IFD_SUCCESS);
    EXPECT_EQ(Bytes(atr.begin(), atr.begin() + len), kAtr);
    EXPECT_EQ(IFDHSetProtocolParameters(kLun, SCARD_PROTOCOL_T1, 0, 0, 0, 0), IFD_SUCCESS);

    Bytes r;
    ASSERT_EQ(transmit(kSelectApp, r), IFD_SUCCESS);
    EXPECT_EQ(r, (Bytes{0x90, 0x00}));
    // File 0x7777 does not exist. The card's refusal is a normal response, so the handler reports
    // success and passes 6A 82 on.
    ASSERT_EQ(transmit({0x00, 0xA4, 0x00, 0x0C, 0x02, 0x77, 0x77}, r), IFD_SUCCESS);
    EXPECT_EQ(r, (Bytes{0x6A, 0x82})) << "a missing file";
    ASSERT_EQ(transmit(kSelectFree, r), IFD_SUCCESS);
    ASSERT_EQ(transmit({0x00, 0xD6, 0x00, 0x00, 0x03, 0x01, 0x02, 0x03}, r), IFD_SUCCESS);
    EXPECT_EQ(r, (Bytes{0x90, 0x00}));
    // Four bytes are read after three were written: the fourth is still the file's 00, and the
    // status word makes six bytes in all.
    ASSERT_EQ(transmit({0x00, 0xB0, 0x00, 0x00, 0x04}, r), IFD_SUCCESS);
    EXPECT_EQ(r, (Bytes{0x01, 0x02, 0x03, 0x00, 0x90, 0x00}));
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT) << "the presence check keeps the session";
    // There is no new SELECT before this read; it works only if the presence check left the card's
    // selected file alone.
    ASSERT_EQ(transmit({0x00, 0xB0, 0x00, 0x00, 0x01}, r), IFD_SUCCESS);
    EXPECT_EQ(r, (Bytes{0x01, 0x90, 0x00}));

    // The ATR query above overwrote the length, so it is set to the full capacity again.
    len = MAX_ATR_SIZE;
    EXPECT_EQ(IFDHPowerICC(kLun, IFD_POWER_DOWN, atr.data(), &len), IFD_SUCCESS);
    // The card is still in the field, yet without a power-up the handler answers as if there were
    // none.
    EXPECT_EQ(transmit(kSelectApp, r), IFD_ICC_NOT_PRESENT) << "powered down";
}

TEST_F(Handler, GetDataPseudoApduAnswersTheUid) {
    start("c@0");
    power_up();
    const Bytes uid = {0x04, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6};
    // An Le of 0 or of exactly 7 returns the whole UID; an Le of 4 is too small and gets 6C 07,
    // whose second byte is the right length. P1 01 asks for the historical bytes of the ATS, P1 05
    // is not supported, and three bytes are too short for a header. Even the refusals arrive with
    // IFD_SUCCESS, as status words.
    struct Case {
        Bytes apdu;
        Bytes answer;
    } cases[] = {
        {{0xFF, 0xCA, 0x00, 0x00, 0x00}, [&] { Bytes b = uid; b.insert(b.end(), {0x90, 0x00}); return b; }()},
        {{0xFF, 0xCA, 0x00, 0x00, 0x07}, [&] { Bytes b = uid; b.insert(b.end(), {0x90, 0x00}); return b; }()},
        {{0xFF, 0xCA, 0x00, 0x00, 0x04}, {0x6C, 0x07}},
        {{0xFF, 0xCA, 0x01, 0x00, 0x00}, {0x4B, 0x4F, 0x58, 0x90, 0x00}},
        {{0xFF, 0xCA, 0x05, 0x00, 0x00}, {0x6A, 0x81}},
        {{0xFF, 0xCA, 0x00}, {0x67, 0x00}},
    };
    for (const Case &c : cases) {
        Bytes r;
        ASSERT_EQ(transmit(c.apdu, r), IFD_SUCCESS);
        EXPECT_EQ(r, c.answer);
    }
    // The same through the escape control code.
    Bytes out(64);
    DWORD returned = 0;
    Bytes get_uid = {0xFF, 0xCA, 0x00, 0x00, 0x00};
    ASSERT_EQ(IFDHControl(kLun, SCARD_CTL_CODE(3500), get_uid.data(), DWORD(get_uid.size()),
                          out.data(), DWORD(out.size()), &returned),
              IFD_SUCCESS);
    // Seven UID bytes and two status bytes: 9.
    EXPECT_EQ(returned, uid.size() + 2);
    // The command bytes are the same as before, so only the control code decides this refusal.
    EXPECT_EQ(IFDHControl(kLun, SCARD_CTL_CODE(1), get_uid.data(), DWORD(get_uid.size()),
                          out.data(), DWORD(out.size()), &returned),
              IFD_ERROR_NOT_SUPPORTED);
}

TEST_F(Handler, BuffersAndApduLengthsAreChecked) {
    start("c@0");
    power_up();
    Bytes r;
    // READ BINARY works on the selected file, so the application and then the file are selected
    // first.
    ASSERT_EQ(transmit(kSelectApp, r), IFD_SUCCESS);
    ASSERT_EQ(transmit(kSelectFree, r), IFD_SUCCESS);
    EXPECT_EQ(transmit({0x00, 0xB0, 0x00, 0x00, 0x10}, r, 8), IFD_ERROR_INSUFFICIENT_BUFFER)
        << "18 response bytes into 8";
    // 16 data bytes and 2 status bytes fit exactly. The read also shows that the refusal for the
    // small buffer did not end the session.
    EXPECT_EQ(transmit({0x00, 0xB0, 0x00, 0x00, 0x10}, r, 18), IFD_SUCCESS);
    EXPECT_EQ(r.size(), 18u);
    EXPECT_EQ(transmit({0x00, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x10}, r), IFD_NOT_SUPPORTED)
        << "an extended APDU to a card that does not announce them";
    // Two bytes cannot hold the four-byte APDU header. Unlike a short class FF command, this is a
    // handler error and not a status word.
    EXPECT_EQ(transmit({0x00, 0xB0}, r), IFD_COMMUNICATION_ERROR) << "no APDU";
    // Four bytes cannot hold the eight-byte ATR.
    Bytes small(4);
    DWORD len = DWORD(small.size());
    EXPECT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_ATR, &len, small.data()),
              IFD_ERROR_INSUFFICIENT_BUFFER);
    len = 1;
    EXPECT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_SLOTS_NUMBER, &len, small.data()), IFD_SUCCESS);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(IFDHGetCapabilities(kLun, 0x7777, &len, small.data()), IFD_ERROR_TAG);
}

TEST_F(Handler, ACardLeavingTheFieldIsNoticed) {
    start("c@0+3000");
    power_up();
    Bytes r;
    ASSERT_EQ(transmit(kSelectApp, r), IFD_SUCCESS);
    // The sleep alone is longer than the card's 3000 ms stay, so the time already spent on
    // start-up and the SELECT does not matter.
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT);
    EXPECT_EQ(transmit(kSelectApp, r), IFD_ICC_NOT_PRESENT);
    Bytes atr(MAX_ATR_SIZE);
    DWORD len = DWORD(atr.size());
    // Powering up an empty field has an error code of its own, different from the one for presence
    // and transmit.
    EXPECT_EQ(IFDHPowerICC(kLun, IFD_POWER_UP, atr.data(), &len), IFD_ERROR_POWER_ACTION);
}

// pcscd's polling thread waits in the handler: until the card comes or goes,
// its time is up, or pcscd stops it.
TEST_F(Handler, TheCardEventWaitEndsOnArrivalRemovalTimeoutAndStop) {
    // The card comes after one second and leaves a second later, so the first presence check and
    // the 100 ms wait must both be done within the first second.
    start("c@1000+1000");
    using Wait = RESPONSECODE (*)(DWORD, int);
    using Stop = RESPONSECODE (*)(DWORD);
    Wait wait = nullptr;
    Stop stop = nullptr;
    // The handler hands out function addresses through a byte buffer. One byte less than a pointer
    // must be refused rather than filled with part of an address.
    DWORD len = sizeof wait - 1;
    EXPECT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &len,
                                  reinterpret_cast<PUCHAR>(&wait)),
              IFD_ERROR_INSUFFICIENT_BUFFER);
    len = sizeof wait;
    ASSERT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_POLLING_THREAD_WITH_TIMEOUT, &len,
                                  reinterpret_cast<PUCHAR>(&wait)),
              IFD_SUCCESS);
    ASSERT_EQ(len, sizeof wait);
    len = sizeof stop;
    ASSERT_EQ(IFDHGetCapabilities(kLun, TAG_IFD_STOP_POLLING_THREAD, &len,
                                  reinterpret_cast<PUCHAR>(&stop)),
              IFD_SUCCESS);
    ASSERT_TRUE(wait && stop);

    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT);
    // A timeout returns IFD_SUCCESS just as an arrival or removal does, so the return code does
    // not tell why the wait ended. The presence checks after the longer waits show that.
    EXPECT_EQ(wait(kLun, 100), IFD_SUCCESS) << "its time is up before the card comes";
    // The limit of 60 seconds is far beyond the card's schedule, so the arrival should end this
    // wait and the removal the next one.
    EXPECT_EQ(wait(kLun, 60000), IFD_SUCCESS);
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_PRESENT) << "the wait ended as the card came";
    EXPECT_EQ(wait(kLun, 60000), IFD_SUCCESS);
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT) << "the wait ended as it left";
    // The wait blocks its caller, so the stop has to come from a second thread; the 200 ms let the
    // wait begin first.
    std::thread pcscd_stops([&] {
        std::this_thread::sleep_for(200ms);
        stop(kLun);
    });
    // The card has left for good and the limit is ten minutes, which leaves the stop to end the
    // wait.
    EXPECT_EQ(wait(kLun, 600000), IFD_SUCCESS) << "ended by the stop";
    pcscd_stops.join();
    EXPECT_EQ(wait(0x50000, 600000), IFD_NO_SUCH_DEVICE) << "no reader on that unit";
}

TEST_F(Handler, AnEmptyFieldAndAGoneReaderAreTold) {
    // The card is due only after ten minutes, so the field stays empty for the whole test.
    start("c@600000");
    EXPECT_EQ(IFDHICCPresence(kLun), IFD_ICC_NOT_PRESENT);
    sim->stop(SIGTERM);
    // The pseudo-terminal is gone: the reader cannot be reached any more.
    RESPONSECODE rc = IFDHICCPresence(kLun);
    // Either code is accepted, since both say that the reader cannot be reached.
    EXPECT_TRUE(rc == IFD_NO_SUCH_DEVICE || rc == IFD_COMMUNICATION_ERROR) << rc;
}

TEST(HandlerChannel, UnknownDevicesAndUnitsFailCleanly) {
    // The names are writable arrays because the entry point takes a non-const string.
    char missing[] = "/dev/kox-no-such-port";
    EXPECT_EQ(IFDHCreateChannelByName(0x50000, missing), IFD_NO_SUCH_DEVICE);
    char nonsense[] = "ttyS0";
    EXPECT_EQ(IFDHCreateChannelByName(0x50000, nonsense), IFD_NO_SUCH_DEVICE);
    // The error differs by call on a unit that was never opened: closing and powering up report a
    // communication error, the presence check no such device.
    EXPECT_EQ(IFDHCloseChannel(0x50000), IFD_COMMUNICATION_ERROR);
    EXPECT_EQ(IFDHICCPresence(0x50000), IFD_NO_SUCH_DEVICE);
    uint8_t atr[MAX_ATR_SIZE];
    DWORD len = sizeof atr;
    EXPECT_EQ(IFDHPowerICC(0x50000, IFD_POWER_UP, atr, &len), IFD_COMMUNICATION_ERROR);
}

// This test does not use start(), since the simulator needs --secure and the key in its
// environment. Both files get mode 0600 and KOX_IFD_CONFIG is set before the channel is created,
// because that is when the handler needs the key.
TEST_F(Handler, TheSecureChannelTakesItsKeyFromTheConfiguredFile) {
    const std::string key = "00112233445566778899AABBCCDDEEFF";
    const std::string key_file = dir.file("reader.key");
    std::ofstream(key_file) << key << "\n";
    chmod(key_file.c_str(), 0600);
    const std::string conf = dir.file("ifdkox.conf");
    std::ofstream(conf) << "secure_level 1\nkey_file " << key_file << "\n";
    chmod(conf.c_str(), 0600);
    setenv("KOX_IFD_CONFIG", conf.c_str(), 1);

    std::vector<std::string> args = {"--secure", "--card",
                                     "c=04A1B2C3D4E5F6,type=iso14443-4a,ats=" + kAts, "--present", "c@0"};
    kox_test::ChildProcess secure_sim(KOX_SIM_PATH, args,
                                      {{"KOX_SIM_SEC_KEY1", key.c_str()}, {"KOX_LOGS", "disabled"}});
    port = secure_sim.read_line();
    ASSERT_FALSE(port.empty());
    ASSERT_EQ(IFDHCreateChannelByName(kLun, port.data()), IFD_SUCCESS);
    // The ATR and the SELECT answer are the same as without a secure channel.
    EXPECT_EQ(power_up(), kAtr);
    Bytes r;
    ASSERT_EQ(transmit(kSelectApp, r), IFD_SUCCESS);
    EXPECT_EQ(r, (Bytes{0x90, 0x00}));
    IFDHCloseChannel(kLun);

    // The simulator still runs and its port was opened a moment ago, so the changed mode is the
    // only new reason for the channel to fail.
    chmod(key_file.c_str(), 0644); // a key others may read is refused
    EXPECT_EQ(IFDHCreateChannelByName(kLun, port.data()), IFD_COMMUNICATION_ERROR);
}
