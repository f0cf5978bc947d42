// Whole command exchanges: a standard stack over the RS232 transport, a real
// pseudo-terminal, and the reader model on the other side.
#include "sim_thread.h"

#include "kox_lib.h"
#include "model/codes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace kox::sim;
using namespace std::chrono_literals;
using kox_test::SimThread;

// The command group that KOX_ERR_STATUS combines with a device status; the VHL and AR commands
// below use 0x0100 and 0x0500.
constexpr uint16_t kGroupSys = 0x0000;

// Puts the reader model and a host stack at the two ends of one pseudo-terminal. Cards, faults and
// state are set before connect(), which hands the reader to the server thread. TearDown() destroys
// the stack while the server still exists, since members are destroyed later.
struct SimStack : ::testing::Test {
    SimThread sim;
    kox_protocol *stack = nullptr;

    void add_card(const std::string &id, std::vector<uint8_t> snr) {
        Card c;
        c.id = id;
        c.snr = std::move(snr);
        sim.reader.add_card(c);
    }
    // Starts serving and opens a standard stack on the pseudo-terminal.
    void connect() {
        // The server must be running before a command is sent, or nobody would answer it.
        sim.start();
        stack = kox_create();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(kox_set_io(stack, kox_create_rs232(sim.path().c_str(), 115200, 'N')), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
    }
    void TearDown() override {
        if (stack) kox_destroy(stack);
    }
    // Reads the port as two bytes, high byte first: 0A 0B gives 0x0A0B. The port is written even
    // when the command fails, and is 0 if no answer bytes were stored, so callers look at the
    // return code first.
    kox_errcode get_port(uint16_t *port, uint32_t timeout = 300) {
        uint8_t buf[2] = {};
        kox_errcode rc =
            kox_exec_cmd(stack, code_named("Sys.GetPort"), nullptr, 0, buf, 2, nullptr, timeout);
        *port = uint16_t(buf[0] << 8 | buf[1]);
        return rc;
    }
};

TEST_F(SimStack, SystemCommandsAndConfigurationEndToEnd) {
    sim.reader.state().port = 0x0A0B;
    sim.reader.state().denied.insert(code_named("Sys.CfgDelValues"));
    connect();
    uint8_t info[KOX_SYS_INFO_LEN];
    ASSERT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(info), 7), "KOX-SIM");
    uint16_t port = 0;
    EXPECT_EQ(get_port(&port), KOX_OK);
    EXPECT_EQ(port, 0x0A0B);

    uint8_t value[KOX_CFG_VALUE_MAX_LEN];
    uint32_t len = 0;
    // Nothing is stored under this key yet. The device status comes back combined with its group,
    // not as a transport error.
    EXPECT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x0102, 3, value, sizeof value, &len),
              KOX_ERR_STATUS(kGroupSys, st::SysErrCfgNotFound));
    const uint8_t set[] = {0x11, 0x13, 0x00, 0xFF}; // XON and XOFF are data
    ASSERT_EQ(kox_exec_Sys_CfgSetValue(stack, 0x0102, 3, set, sizeof set), KOX_OK);
    ASSERT_EQ(kox_exec_Sys_CfgGetValue(stack, 0x0102, 3, value, sizeof value, &len), KOX_OK);
    EXPECT_EQ(std::vector<uint8_t>(value, value + len), std::vector<uint8_t>(set, set + 4));

    // Names key 0x0102, id 3, the value just stored; the command is on the denied list, so the
    // reader refuses it.
    const uint8_t del[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(kox_exec_cmd(stack, code_named("Sys.CfgDelValues"), del, 3, nullptr, 0, nullptr, 500),
              KOX_ERR_COMMAND_DENIED);
    EXPECT_EQ(kox_exec_cmd(stack, 0x3300, nullptr, 0, nullptr, 0, nullptr, 500),
              KOX_ERR_UNSUPPORTED_COMMAND);
    uint8_t sizes[6];
    EXPECT_EQ(
        kox_exec_cmd(stack, code_named("Sys.GetBufferSize"), nullptr, 0, sizes, 6, nullptr, 50),
        KOX_OK);
}

TEST_F(SimStack, CardDataAndAutoreadMessagesEndToEnd) {
    add_card("a", {0x04, 0x5A, 0x6B});
    // Late enough that the first question comes before the card even on a
    // loaded machine.
    const Time card_arrives = sim.reader.start_time() + 1s;
    sim.reader.present("a", card_arrives);
    connect();
    uint8_t type = 0, msg[64];
    uint32_t len = 0;
    EXPECT_EQ(kox_exec_AR_GetMessage(stack, &type, msg, sizeof msg, &len),
              KOX_ERR_STATUS(0x0500, st::ArErrNoMessage));
    std::this_thread::sleep_until(card_arrives + 50ms);
    ASSERT_EQ(kox_exec_AR_GetMessage(stack, &type, msg, sizeof msg, &len), KOX_OK);
    EXPECT_EQ(type, 1);
    // The message is the serial number in upper-case hex digits, two for each byte.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(msg), len), "045A6B");

    // The mask FFFF accepts every card type.
    const uint8_t select[] = {0xFF, 0xFF, 0, 0};
    uint8_t answer = 0;
    ASSERT_EQ(kox_exec_cmd(stack, code_named("VHL.Select"), select, 4, &answer, 1, nullptr, 3000),
              KOX_OK);
    std::vector<uint8_t> data(600);
    // Neighbouring bytes differ by 7 modulo 256, so a lost or doubled byte would show up in the
    // comparison.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
    // Offset 0x0010 = 16 and length 0x0258 = 600, both high byte first, followed by the data.
    std::vector<uint8_t> write{0, 0, 0x10, 0x02, 0x58};
    write.insert(write.end(), data.begin(), data.end());
    ASSERT_EQ(kox_exec_cmd(stack, code_named("VHL.Write"), write.data(), uint32_t(write.size()),
                           nullptr, 0, nullptr, 3000),
              KOX_OK);
    // 600 bytes back: a two-byte length field on the way up.
    const uint8_t read[] = {0, 0, 0x10, 0x02, 0x58};
    std::vector<uint8_t> back(600);
    ASSERT_EQ(kox_exec_cmd(stack, code_named("VHL.Read"), read, 5, back.data(), 600, nullptr, 3000),
              KOX_OK);
    EXPECT_EQ(back, data);
}

TEST_F(SimStack, ContinuousCommandWaitsThroughIntermediateAnswers) {
    // The card comes at 700 ms, so with an interval of 100 ms the reader reports several times
    // that it is still working.
    sim.reader.timing().intermediate_interval = 100ms;
    add_card("a", {0x01});
    sim.reader.present("a", sim.reader.start_time() + 700ms);
    connect();
    const uint8_t select[] = {0xFF, 0xFF, 0, 0};
    ASSERT_EQ(kox_send_cmd(stack, code_named("VHL.Select"), select, 4, 3000, KOX_MODE_CONTINUOUS),
              KOX_OK);
    // A short receive call sees the reader still working on it.
    uint8_t answer = 0;
    uint32_t len = 0;
    kox_errcode first = kox_recv_cmd(stack, &answer, 1, &len, 150);
    // The first intermediate answer is due at about 100 ms and the call gives up at 150 ms.
    // Scheduling decides which comes first, so both results are accepted.
    EXPECT_TRUE(first == KOX_ERR_STATUS(0x0100, st::Intermediate) || first == KOX_ERR_TIMEOUT)
        << std::hex << first;
    // Without a receive limit the layer waits through the intermediate answers.
    ASSERT_EQ(kox_recv_cmd(stack, &answer, 1, &len, KOX_TIMEOUT_INFINITE), KOX_OK);
    EXPECT_EQ(answer, 0x10);
    uint16_t port = 0;
    // An ordinary command must work again once the continuous one has delivered its answer.
    EXPECT_EQ(get_port(&port), KOX_OK);
}

TEST_F(SimStack, RepeatCommandDeliversEachPresentationUntilBroken) {
    for (int i = 0; i < 3; ++i) {
        add_card(std::to_string(i), {uint8_t(0xC0 + i)});
        // The cards are in the field at 300 to 400, 500 to 600 and 700 to 800 ms. The gaps keep
        // two cards from being present together, so each gives a message of its own.
        Time t = sim.reader.start_time() + Millis(300 + 200 * i);
        sim.reader.present(std::to_string(i), t, t + 100ms);
    }
    connect();
    ASSERT_EQ(kox_send_cmd(stack, code_named("AR.GetMessage"), nullptr, 0, 0, KOX_MODE_REPEAT),
              KOX_OK);
    for (int i = 0; i < 3; ++i) {
        uint8_t msg[8];
        uint32_t len = 0;
        kox_errcode rc;
        do { // intermediate answers come between the messages
            rc = kox_recv_cmd(stack, msg, sizeof msg, &len, 2000);
        } while (rc == KOX_ERR_STATUS(0x0500, st::Intermediate));
        ASSERT_EQ(rc, KOX_OK) << i;
        // Room for two hex digits and the terminator.
        char want[3];
        snprintf(want, sizeof want, "C%d", i);
        // Two bytes come before the text in the raw answer and are skipped; the text of card 1 is
        // "C1".
        EXPECT_EQ(std::string(reinterpret_cast<char *>(msg) + 2, len - 2), want);
    }
    // A repeat command goes on answering until it is broken. The port query after it shows that no
    // leftover message is taken for its answer.
    ASSERT_EQ(kox_break_cmd(stack), KOX_OK);
    uint16_t port = 0;
    EXPECT_EQ(get_port(&port), KOX_OK);
}

// The host reads every status byte as a device status, 0 included.
TEST_F(SimStack, StatusByteZeroIsADeviceStatusForTheHost) {
    sim.reader.state().status_byte_on_success = true;
    connect();
    uint16_t port = 0;
    EXPECT_EQ(get_port(&port), KOX_ERR_STATUS(kGroupSys, 0));
}

// One fault and what the host should see of it. The rule is written without a command, which the
// test adds, and also gives the test its name.
struct FaultCase {
    const char *rule;
    kox_errcode expected; // KOX_OK, or 0xFFFFFFFF for "any failure"
    int settle_ms;        // until the spoiled frame has fully arrived
    // The next command fails too (none does: bytes after a complete answer
    // are discarded when the next command is sent).
    bool next_fails = false;
};
// A marker for the table, never compared with a return code: any result but KOX_OK satisfies it.
constexpr kox_errcode kAnyFailure = 0xFFFFFFFFu;

// The values are chosen around a command timeout of 300 ms and an interbyte timeout of 60 ms. A
// delay of 100 is in time and one of 500 is not; a gap of 5 keeps the frame together, while 120
// and 150 break it. Keep these distances when changing either timeout.
const FaultCase kFaults[] = {
    {"delay=100", KOX_OK, 0},
    {"delay=500", KOX_ERR_CMD_TIMEOUT, 300},
    {"late", KOX_ERR_CMD_TIMEOUT, 1300},
    {"drop", KOX_ERR_CMD_TIMEOUT, 0},
    {"truncate", KOX_ERR_FRAMEFORMAT, 0},
    {"truncate=1", KOX_ERR_FRAMEFORMAT, 0},
    {"corrupt", KOX_ERR_UNEXPECTED_FRAME, 0},
    {"corrupt=0", kAnyFailure, 0},
    {"corrupt=3", kAnyFailure, 0},
    {"extra=5", KOX_OK, 0},
    {"split=2,gap=5", KOX_OK, 0},
    {"split=2,gap=150", KOX_ERR_FRAMEFORMAT, 550},
    {"split=1,gap=120", KOX_ERR_FRAMEFORMAT, 700},
    {"garbage", kAnyFailure, 0},
    {"garbage=1", kAnyFailure, 0},
};

struct SimStackFault : SimStack, ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimStackFault, NextCommandSucceedsAfterTheFault) {
    const FaultCase &c = GetParam();
    std::string error;
    // The rule is tied to Sys.GetPort. The test counts on it spoiling only the first call, since
    // the same command has to succeed later.
    auto rule =
        parse_fault_rule(std::string(c.rule) + ",cmd=Sys.GetPort", sim.reader.handlers(), error);
    ASSERT_TRUE(rule) << error;
    sim.reader.faults().add(*rule);
    sim.reader.state().port = 0x1234;
    connect();
    // Well above scheduling jitter, well below the split gaps that must fail.
    ASSERT_EQ(kox_set_rs232_interbyte_timeout(stack, 60), KOX_OK);
    uint16_t port = 0;
    auto start = std::chrono::steady_clock::now();
    kox_errcode rc = get_port(&port, 300);
    // A guard against a receive that hangs: the limit is far above the 300 ms timeout, so a slow
    // machine does not trip it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "beyond its timeouts";
    if (c.expected == kAnyFailure) {
        EXPECT_NE(rc, KOX_OK) << c.rule;
    } else {
        EXPECT_EQ(rc, c.expected) << c.rule << std::hex << " got " << rc;
    }
    if (rc == KOX_OK) {
        EXPECT_EQ(port, 0x1234);
    }
    // Lets the late bytes arrive before the next command is sent, which discards them. With
    // delay=500 the first call gives up at 300 ms and the wait lasts until about 600 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.settle_ms));
    if (c.next_fails) {
        EXPECT_NE(get_port(&port, 300), KOX_OK) << c.rule;
        std::this_thread::sleep_for(100ms); // its own answer may still be on the way
    }
    // Cleared so that a value from the first call cannot pass for a fresh answer.
    port = 0;
    EXPECT_EQ(get_port(&port, 300), KOX_OK) << c.rule;
    EXPECT_EQ(port, 0x1234);
    uint8_t info[KOX_SYS_INFO_LEN];
    // A different command, to show that the stack has recovered for more than the spoiled one.
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK) << c.rule;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, SimStackFault, ::testing::ValuesIn(kFaults),
                         [](const auto &info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores:
                             // split=2,gap=5 becomes split_2_gap_5. The cast keeps a negative char
                             // away from isalnum().
                             for (const char *p = info.param.rule; *p; ++p)
                                 name += std::isalnum(uint8_t(*p)) ? *p : '_';
                             return name;
                         });

TEST_F(SimStack, RandomFaultsNeverLeaveTheStackStuck) {
    // The fixed seed makes the faults repeatable. About three answers in ten are spoiled, by kinds
    // that do not include delays.
    sim.reader.faults().set_random(20261222, 0.3,
                                   {FaultKind::Drop, FaultKind::Truncate, FaultKind::Corrupt,
                                    FaultKind::Extra, FaultKind::Garbage, FaultKind::Split});
    sim.reader.state().port = 0x4242;
    connect();
    int ok = 0, failed = 0;
    for (int i = 0; i < 30; ++i) {
        uint16_t port = 0;
        auto start = std::chrono::steady_clock::now();
        kox_errcode rc = get_port(&port, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        if (rc == KOX_OK) {
            ++ok;
            EXPECT_EQ(port, 0x4242); // no fault kind here alters the payload unnoticed
        } else {
            ++failed;
            std::this_thread::sleep_for(400ms); // a split frame trickles in
        }
    }
    // Loose bounds: of 30 calls about 9 meet a fault, and extra bytes after an answer do no harm.
    // The second bound makes sure that faults really happened.
    EXPECT_GT(ok, 10);
    EXPECT_GT(failed, 2);
}

} // namespace
