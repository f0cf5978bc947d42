// Whole command exchanges with a simulated USB reader (the reader model)
// through a standard stack.
#include "kox_cmd.h"
#include "kox_secure.h"
#include "model/reader.h"
#include "model/secure_commands.h"
#include "usb_fixture.h"

#include <array>
#include <cstring>

using namespace usb_test;

namespace {

// Tests call make() themselves instead of relying on SetUp, because they choose the serial number
// and product id and some rebuild the stack in a loop. The stack takes over the transport given to
// kox_set_io, so destroying the stack is enough.
class UsbStack : public UsbTest {
  protected:
    void make(int64_t serial, unsigned short product_id = 1000) {
        dev = hidsim::add_reader(serial, product_id);
        stack = kox_create();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(kox_set_io(stack, kox_create_usb_hid(serial)), KOX_OK);
    }
    void TearDown() override {
        // The stack is null when a test never built one. It has to be destroyed before the base
        // teardown, which expects no open device handle.
        if (stack) {
            EXPECT_EQ(kox_destroy(stack), KOX_OK);
        }
        UsbTest::TearDown();
    }
    kox_errcode get_info() {
        // Clearing the buffer keeps the text of an earlier answer from passing as the result of
        // this command.
        memset(info, 0, sizeof info);
        return kox_exec_Sys_GetInfo(stack, info);
    }
    bool info_is_the_models() const { return memcmp(info, "KOX-SIM", 7) == 0; }

    int dev = -1;
    kox_protocol *stack = nullptr;
    uint8_t info[KOX_SYS_INFO_LEN];
};

TEST_F(UsbStack, CommandsRunEndToEnd) {
    for (unsigned short product_id : {1000, 40000}) {
        SCOPED_TRACE(product_id);
        // The stack of the previous round goes before the simulation is reset, so that it closes
        // its handle while its device still exists. Clearing the pointer keeps TearDown from
        // destroying it a second time.
        if (stack) kox_destroy(stack);
        stack = nullptr;
        hidsim::reset();
        make(912345678, product_id);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        ASSERT_EQ(get_info(), KOX_OK);
        EXPECT_TRUE(info_is_the_models());

        // A value of the largest size travels in a bigger report both ways.
        uint8_t value[KOX_CFG_VALUE_MAX_LEN], back[KOX_CFG_VALUE_MAX_LEN];
        // Neighbouring bytes differ (0x5A, 0x5B, 0x58 and so on), so a value that came back
        // shifted or cut would not compare equal.
        for (size_t i = 0; i < sizeof value; ++i) value[i] = uint8_t(i ^ 0x5A);
        ASSERT_EQ(kox_exec_Sys_CfgSetValue(stack, 0x0101, 0x02, value, sizeof value), KOX_OK);
        uint32_t len = 0;
        ASSERT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x0101, 0x02, back, sizeof back, &len), KOX_OK);
        ASSERT_EQ(len, sizeof value);
        EXPECT_EQ(memcmp(back, value, len), 0);

        const char *kind = nullptr;
        kox_frame id;
        kox_frame_init(&id);
        ASSERT_EQ(kox_get_io_id(stack, &kind, &id), KOX_OK);
        // The nine-digit serial number 912345678 is reported by its last eight digits.
        EXPECT_STREQ(reinterpret_cast<const char *>(id.data), "12345678");
        kox_frame_deinit(&id);
        EXPECT_EQ(friendly_name(stack), "Virtual Reader");
    }
}

TEST_F(UsbStack, SmallCommandsUseTheSmallestReport) {
    make(7);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(get_info(), KOX_OK);
    ASSERT_FALSE(hidsim::written(dev).empty());
    // Fifteen bytes are one report id, two length bytes and room for a frame of 12 bytes.
    EXPECT_EQ(hidsim::written(dev).back().size(), 15u);
}

TEST_F(UsbStack, ReadFailureMidExchangeLeavesStackUsableAfterReopening) {
    make(42);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(get_info(), KOX_OK);
    hidsim::inject_fault(dev, hidsim::Fault::ReadFails);
    EXPECT_EQ(get_info(), KOX_ERR_READ_IO);
    EXPECT_EQ(kox_close(stack), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(get_info(), KOX_OK);
    EXPECT_TRUE(info_is_the_models());
}

TEST_F(UsbStack, UnpluggedReaderComesBackAfterReopening) {
    make(42);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // The command is sent before the reader is unplugged, so the loss hits an exchange that is
    // still waiting for its answer.
    ASSERT_EQ(kox_send_cmd(stack, 0x0004, nullptr, 0, 50, KOX_MODE_NORMAL), KOX_OK);
    hidsim::unplug(dev);
    EXPECT_EQ(kox_recv_cmd(stack, info, sizeof info, nullptr, 100), KOX_ERR_READ_IO);
    EXPECT_EQ(get_info(), KOX_ERR_READ_IO) << "the flush before the next command fails";
    EXPECT_EQ(kox_close(stack), KOX_OK);
    // Closing works without the device, but opening looks it up again and finds nothing until it
    // is plugged back in.
    EXPECT_EQ(kox_open(stack), KOX_ERR_NO_DEVICE_FOUND);
    hidsim::replug(dev);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    EXPECT_EQ(get_info(), KOX_OK);
}

// A fault of the device fails the one command it hits; the next one works.
struct OneFault {
    const char *name;
    hidsim::Fault fault;
    kox_errcode first; // what the command the fault hits answers
};

// A lost answer shows up here as the command timeout KOX_ERR_CMD_TIMEOUT, whereas the bare
// transport reports KOX_ERR_TIMEOUT.
const OneFault kOneFaults[] = {
    {"LostAnswerTimesOut", hidsim::Fault::NoReport, KOX_ERR_CMD_TIMEOUT},
    {"MalformedReport", hidsim::Fault::ReportIdFive, KOX_ERR_FRAMEFORMAT},
    {"FailedWrite", hidsim::Fault::WriteShort, KOX_ERR_WRITE_IO},
};

// Reuses make() and get_info() of the base fixture and runs once per row of kOneFaults.
class UsbStackFault : public UsbStack, public ::testing::WithParamInterface<OneFault> {};

TEST_P(UsbStackFault, FailsOneCommandOnly) {
    make(42);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    hidsim::inject_fault(dev, GetParam().fault);
    EXPECT_EQ(get_info(), GetParam().first);
    // The injected fault is used up by the first command. The second must succeed without closing
    // and reopening the stack.
    EXPECT_EQ(get_info(), KOX_OK);
}

INSTANTIATE_TEST_SUITE_P(DeviceFaults, UsbStackFault, ::testing::ValuesIn(kOneFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// A request that never reached the reader (too long for the largest report,
// or a failed write) leaves the secure channel in step with the reader: the
// next command works, in both protection forms.
TEST_F(UsbStack, SecureChannelStaysInStepAfterARequestThatWasNotSent) {
    const std::array<uint8_t, 16> key{0x6B, 0x6F, 0x78, 0x2D, 0x75, 0x73, 0x62, 0x2D,
                                      0x74, 0x65, 0x73, 0x74, 0x2D, 0x6B, 0x65, 0x79};
    for (uint32_t flags : {0u, KOX_SECURE_MAC_ONLY}) {
        SCOPED_TRACE(flags);
        if (stack) kox_destroy(stack);
        stack = nullptr;
        hidsim::reset();
        make(42);
        ASSERT_NE(hidsim::model(dev), nullptr);
        kox::sim::SecureKeys keys;
        // The reader model holds the key under number 1, the same number and key that the secure
        // channel is created with below.
        keys[1] = key;
        kox::sim::install_secure_commands(*hidsim::model(dev), keys);
        ASSERT_EQ(kox_set_crypto(stack, kox_create_secure_channel(1, key.data(), flags)), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
        ASSERT_EQ(get_info(), KOX_OK);

        // The largest report carries a frame of 1020 bytes. The parameters alone fill that, so the
        // command code and the protection push the frame over the limit and it is refused before
        // anything is written.
        const uint8_t params[1020] = {};
        EXPECT_EQ(kox_exec_cmd(stack, 0x0004, params, sizeof params, nullptr, 0, nullptr, 100),
                  KOX_ERR_CALLED_INVALID_FRAME);
        EXPECT_EQ(get_info(), KOX_OK);
        // The second way for a request not to arrive: the frame is built and protected, but the
        // write comes up short. Two good commands afterwards show that the channel stays in step
        // beyond the first answer.
        hidsim::inject_fault(dev, hidsim::Fault::WriteShort);
        EXPECT_EQ(get_info(), KOX_ERR_WRITE_IO);
        EXPECT_EQ(get_info(), KOX_OK);
        EXPECT_EQ(get_info(), KOX_OK);
    }
}

TEST_F(UsbStack, StackOverIteratedReader) {
    hidsim::add_reader(100);
    dev = hidsim::add_reader(200);
    kox_ioiter *it = kox_ioiter_create();
    kox_protocol *io = nullptr;
    ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
    // The first object, for reader 100, isn't needed and must be released before io is overwritten
    // with the second.
    kox_destroy(io);
    ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK); // the second reader
    kox_ioiter_destroy(&it);
    stack = kox_create();
    ASSERT_EQ(kox_set_io(stack, io), KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    ASSERT_EQ(get_info(), KOX_OK);
    // Frames arriving at the device with serial number 200 show that the stack talks to the second
    // reader and not to the first.
    EXPECT_FALSE(hidsim::frames_received(dev).empty());
}

} // namespace

namespace {

// The reader model runs over real time behind the simulated device: a
// continuous command is answered once a card shows up, 200 ms later.
TEST_F(UsbStack, ContinuousCommandIsAnsweredWhenTheCardArrives) {
    make(42);
    kox::sim::Reader *reader = hidsim::model(dev);
    ASSERT_NE(reader, nullptr);
    kox::sim::Card card;
    card.id = "c";
    card.snr = {1, 2, 3, 4};
    card.message = {'h', 'i'};
    reader->add_card(card);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    // The card is scheduled before the command goes out, but appears only 200 ms later, so the
    // reader has nothing to answer with at first. The receive call allows 5000 ms, well beyond
    // that delay.
    reader->present("c", kox::sim::Clock::now() + std::chrono::milliseconds(200));
    ASSERT_EQ(kox_send_cmd(stack, 0x0501, nullptr, 0, 0, KOX_MODE_CONTINUOUS), KOX_OK);
    uint8_t msg[16];
    uint32_t len = 0;
    EXPECT_EQ(kox_recv_cmd(stack, msg, sizeof msg, &len, 5000), KOX_OK);
    ASSERT_EQ(len, 4u); // type, length, "hi"
    // Bytes 0 and 1 hold the type and the length, so the card's message starts at index 2.
    EXPECT_EQ(msg[2], 'h');
    EXPECT_EQ(msg[3], 'i');
}

} // namespace
