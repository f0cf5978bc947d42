// Sessions of each kind against the simulated reader: in process, kox-sim
// on a pseudo-terminal reached through KOX_COM<n>, and USB HID over the
// hidapi simulation; and the opens that fail.
#include "driver_fixture.h"
#include "reader_checks.h"

#include "model/codes.h"
#include "session/serial_port.h"

namespace {

using namespace kox_drv_test;

// ---- In process -------------------------------------------------------------

TEST(InProcessSession, TalksToTheModel) {
    SimSession sim;
    expect_reader_talks(sim.handle());
}

TEST(InProcessSession, WaitsForACardStepByStep) {
    SimSession sim;
    kox::sim::Card card;
    card.id = "a";
    card.snr = {0x04, 0x11, 0x22};
    sim.reader.add_card(card);
    sim.reader.present("a", sim.now() + std::chrono::milliseconds(700));
    const uint8_t select[] = {0xFF, 0xFF, 0, 0};
    ASSERT_EQ(kox_send_command(sim.handle(), 2, 0x01, 0x00, select, 4, 3000), KOX_DRV_OK);
    // Busy while nothing came; the reader's intermediate answer (every
    // 500 ms) is told as its status 0x40, "working", and the command goes on.
    int busy = 0, working = 0;
    kox_drv_status s;
    uint32_t dev = 0;
    // Ends at the first status that is neither busy nor 0x0140. A timeout or another error ends it
    // too, and the check on s after the loop tells these from the answer.
    for (;;) {
        s = kox_run_session(sim.handle(), 50);
        if (s == KOX_DRV_BUSY) {
            ++busy;
        } else if (s == KOX_DRV_READER_STATUS && kox_get_response_status(sim.handle(), &dev) == s &&
                   dev == 0x0140) {
            ++working;
        } else {
            break;
        }
    }
    EXPECT_EQ(s, KOX_DRV_OK);
    // Waiting 700 ms takes about fourteen polls of 50 ms, so five leaves room to spare. The one
    // intermediate answer falls at 500 ms; the next would be due at 1000 ms, after the card.
    EXPECT_GE(busy, 5) << "the card came after 700 ms of 50 ms polls";
    EXPECT_EQ(working, 1);
    uint8_t type = 0;
    uint32_t len = 0;
    EXPECT_EQ(kox_get_response(sim.handle(), &type, &len, 1), KOX_DRV_OK);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(kox_close_session(sim.handle()), KOX_DRV_OK);
}

TEST(InProcessSession, RepeatCommandAnswersEveryNewCardUntilABreak) {
    SimSession sim;
    for (const char *id : {"a", "b"}) {
        kox::sim::Card card;
        card.id = id;
        card.snr = {0x04, uint8_t(id[0])};
        sim.reader.add_card(card);
    }
    // Card a leaves at 600 ms and b comes at 1000 ms, so they are never in the field together and
    // each gives an answer of its own.
    sim.reader.present("a", sim.now() + std::chrono::milliseconds(200),
                       sim.now() + std::chrono::milliseconds(600));
    sim.reader.present("b", sim.now() + std::chrono::milliseconds(1000));
    const uint8_t select[] = {0xFF, 0xFF, 0, 0};
    ASSERT_EQ(kox_send_command(sim.handle(), 1, 0x01, 0x00, select, 4, 0), KOX_DRV_OK);
    // Two answers, one per card; polls in between are busy or "working".
    int answers = 0;
    // Bounded at 100 polls of 50 ms, about five seconds, so a lost answer shows as a failed count
    // and not as a hang.
    for (int polls = 0; polls < 100 && answers < 2; ++polls) {
        kox_drv_status s = kox_run_session(sim.handle(), 50);
        uint32_t dev = 0;
        kox_get_response_status(sim.handle(), &dev);
        if (s == KOX_DRV_OK) {
            ++answers;
            uint8_t type = 0;
            uint32_t len = 0;
            EXPECT_EQ(kox_get_response(sim.handle(), &type, &len, 1), KOX_DRV_OK);
        } else if (s != KOX_DRV_BUSY) {
            EXPECT_EQ(s, KOX_DRV_READER_STATUS);
            EXPECT_TRUE(dev == 0x0140 || dev == 0x0101) << dev; // working, or no card
        }
    }
    EXPECT_EQ(answers, 2);
    // The repeated select is still running after its second answer; the break ends it so that the
    // session can take the commands that follow.
    EXPECT_EQ(kox_break_command(sim.handle()), KOX_DRV_OK);
    // The session is free for the next command.
    expect_reader_talks(sim.handle());
}

// ---- Serial, kox-sim on a pseudo-terminal --------------------------------

class SerialSession : public ::testing::Test {
  protected:
    // Runs even when an ASSERT has left the test early, so a session that stayed open is reported
    // by the test that left it.
    void TearDown() override { expect_no_sessions_left(); }
};

// The limits follow from the eight characters allowed after COM. Index 99999998 gives 99999999 and
// -10000000 gives -9999999, both eight long; one step further needs nine and is refused.
TEST(SerialPortName, IndexPlusOneAndNothingThatDoesNotFit) {
    struct Case {
        int port;
        const char *name; // nullptr: refused
    } cases[] = {{0, "\\\\.\\COM1"},
                 {2, "\\\\.\\COM3"},
                 {-1, "\\\\.\\COM0"},
                 {-5, "\\\\.\\COM-4"},
                 {99999998, "\\\\.\\COM99999999"},
                 {-10000000, "\\\\.\\COM-9999999"},
                 {99999999, nullptr},
                 {-10000001, nullptr},
                 {INT32_MAX, nullptr},
                 {INT32_MIN, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.port);
        // A KOX_COM variable in the surroundings would take the place of the name, so it is
        // removed for each case. The sum is done in 64 bits because INT32_MAX + 1 overflows an
        // int.
        ScopedEnv unset("KOX_COM" + std::to_string(int64_t(c.port) + 1), nullptr);
        kox::drv::SerialPortName name;
        const char *path = kox::drv::serial_port(c.port, name);
        if (c.name)
            EXPECT_STREQ(path, c.name);
        else
            EXPECT_EQ(path, nullptr);
    }
    ScopedEnv com3("KOX_COM3", "/dev/ttyUSB7");
    kox::drv::SerialPortName name;
    EXPECT_STREQ(kox::drv::serial_port(2, name), "/dev/ttyUSB7");
}

TEST_F(SerialSession, ReachesKoxSimThroughKoxCom) {
    KoxSimSerial sim;
    ASSERT_TRUE(sim.started());
    int h = -1;
    ASSERT_EQ(kox_open_serial_session(&h, sim.port_index(), 11, 0), KOX_DRV_OK);
    EXPECT_EQ(h, 0);
    expect_reader_talks(h);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

// Samples the accepted indices, 0 to 14 for the bit rate and 0 to 2 for parity, both ends
// included; BadIndicesAreRefusedWithoutTouchingTheHandle covers the first values outside. Each
// session is closed before the next open, because a port in use refuses a second one.
TEST_F(SerialSession, EveryBitRateAndParityIndexOpens) {
    KoxSimSerial sim;
    ASSERT_TRUE(sim.started());
    for (int baud : {0, 5, 11, 12, 13, 14}) {
        for (int parity : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << "baud " << baud << " parity " << parity);
            int h = -1;
            ASSERT_EQ(kox_open_serial_session(&h, sim.port_index(), baud, parity), KOX_DRV_OK);
            EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
        }
    }
}

// Bad arguments are found before a slot is taken, so the handle keeps its 77. A failure at the
// device itself, as in the next test, does write the handle. Each row has one bad value among good
// ones.
TEST_F(SerialSession, BadIndicesAreRefusedWithoutTouchingTheHandle) {
    struct Case {
        int port, baud, parity;
    } cases[] = {{2, 15, 0},        {2, -1, 0},         {2, 11, 3},         {2, 11, -1},
                 {99999999, 11, 0}, {INT32_MAX, 11, 0}, {-10000001, 11, 0}, {INT32_MIN, 11, 0}};
    for (const Case &c : cases) {
        int h = 77;
        EXPECT_EQ(kox_open_serial_session(&h, c.port, c.baud, c.parity), KOX_DRV_INVALID_PARAMETER);
        EXPECT_EQ(h, 77);
    }
}

TEST_F(SerialSession, MissingPortFailsAndFreesTheSlot) {
    ScopedEnv missing("KOX_COM5", "/nonexistent/kox-port");
    int h = -1;
    EXPECT_EQ(kox_open_serial_session(&h, 4, 11, 0), KOX_DRV_IO_ERROR);
    EXPECT_EQ(h, 0) << "the handle tried";
    EXPECT_EQ(kox_get_koxlib_protocol(0), nullptr);
    // A port index whose name fits but names no device.
    ScopedEnv unset("KOX_COM300", nullptr);
    EXPECT_EQ(kox_open_serial_session(&h, 299, 11, 0), KOX_DRV_IO_ERROR);
    // The same handle comes with the next successful open.
    KoxSimSerial sim;
    ASSERT_TRUE(sim.started());
    ASSERT_EQ(kox_open_serial_session(&h, sim.port_index(), 11, 0), KOX_DRV_OK);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

// The first session holds slot 0, so the second open tries slot 1, writes that handle and gives
// the slot back on failure. The first session has to keep working through this.
TEST_F(SerialSession, BusyPortFailsAndFreesTheSlot) {
    KoxSimSerial sim;
    ASSERT_TRUE(sim.started());
    int first = -1, second = -1;
    ASSERT_EQ(kox_open_serial_session(&first, sim.port_index(), 11, 0), KOX_DRV_OK);
    EXPECT_EQ(kox_open_serial_session(&second, sim.port_index(), 11, 0), KOX_DRV_IO_ERROR);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(kox_get_koxlib_protocol(1), nullptr);
    expect_reader_talks(first);
    EXPECT_EQ(kox_close_session(first), KOX_DRV_OK);
}

TEST_F(SerialSession, EmptyKoxComIsIgnored) {
    ScopedEnv empty("KOX_COM300", "");
    int h = -1;
    // "\\.\COM300": no such device here.
    EXPECT_EQ(kox_open_serial_session(&h, 299, 11, 0), KOX_DRV_IO_ERROR);
}

// ---- USB HID over the hidapi simulation -------------------------------

class HidSession : public HidSimTest {
  protected:
    void TearDown() override {
        expect_no_sessions_left();
        HidSimTest::TearDown();
    }
};

// The text 12345678 is also the tail of 912345678, so only a comparison of whole numbers finds the
// right reader. The second open shows that a leading space and a plus sign are accepted.
TEST_F(HidSession, SelectsTheReaderBySerialNumberText) {
    hidsim::add_reader(12345678);
    hidsim::add_reader(912345678);
    int h = -1;
    ASSERT_EQ(kox_open_hid_session(&h, "12345678"), KOX_DRV_OK);
    expect_reader_talks(h);
    int other = -1;
    ASSERT_EQ(kox_open_hid_session(&other, " +912345678"), KOX_DRV_OK);
    EXPECT_EQ(other, h + 1);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
    EXPECT_EQ(kox_close_session(other), KOX_DRV_OK);
}

// Without a number the open takes whichever reader there is, provided it is the only one; with a
// second reader it fails and frees the slot.
TEST_F(HidSession, NullAndEmptyTextFindTheOnlyReader) {
    hidsim::add_reader(4711);
    for (const char *text : {static_cast<const char *>(nullptr), ""}) {
        int h = -1;
        ASSERT_EQ(kox_open_hid_session(&h, text), KOX_DRV_OK);
        expect_reader_talks(h);
        EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
    }
    hidsim::add_reader(4712);
    int h = -1;
    EXPECT_EQ(kox_open_hid_session(&h, nullptr), KOX_DRV_IO_ERROR) << "two readers";
    EXPECT_EQ(kox_get_koxlib_protocol(h), nullptr);
}

// A leading space and a sign are allowed, but there must be digits and nothing after them, not
// even a space. The text is checked before a slot is taken, hence the untouched 55.
TEST_F(HidSession, TextThatIsNoWholeNumberTakesNoSlot) {
    hidsim::add_reader(12345678);
    for (const char *text : {"12345678 ", "123x", "x", " ", "+", "0x10", "1 2"}) {
        SCOPED_TRACE(text);
        int h = 55;
        EXPECT_EQ(kox_open_hid_session(&h, text), KOX_DRV_INVALID_PARAMETER);
        EXPECT_EQ(h, 55);
    }
}

TEST_F(HidSession, NoSuchReaderFailsAndFreesTheSlot) {
    int dev = hidsim::add_reader(12345678);
    int h = -1;
    EXPECT_EQ(kox_open_hid_session(&h, "87654321"), KOX_DRV_IO_ERROR);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(kox_get_koxlib_protocol(0), nullptr);
    // Beyond the 64-bit range: clamped, no such reader either.
    EXPECT_EQ(kox_open_hid_session(&h, "99999999999999999999999"), KOX_DRV_IO_ERROR);
    // The fault hits one open only: the same call succeeds right after it without the fault being
    // cleared, and gets handle 0 again.
    hidsim::inject_fault(dev, hidsim::Fault::OpenFails);
    EXPECT_EQ(kox_open_hid_session(&h, "12345678"), KOX_DRV_IO_ERROR);
    ASSERT_EQ(kox_open_hid_session(&h, "12345678"), KOX_DRV_OK);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

} // namespace
