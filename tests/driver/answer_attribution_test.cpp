// No answer is ever taken for another command's: readers that answer late
// (up to 2 s) or twice (a second copy 0-50 ms after the first), against
// kox_lib and the legacy driver, over a real pseudo-terminal and the
// virtual USB reader. Keys 1 and 2 hold "K1" and "K2": a read of one key
// that succeeds with the other's value took another command's answer.
#include "driver_fixture.h"
#include "kox_driver_sys.h"
#include "model/faults.h"
#include "model/secure_commands.h"
#include "sim/sim_thread.h"

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

namespace {

using namespace std::chrono_literals;

enum class Api { Lib, Driver };
enum class Line { Serial, Usb };

constexpr int kDriverPort = 40; // KOX_COM41

const std::vector<kox::sim::FaultKind> kSoakFaults{
    kox::sim::FaultKind::Late, kox::sim::FaultKind::Delay, kox::sim::FaultKind::Double};

using Setup = std::function<void(kox::sim::Reader &)>;

// The keys' values and the fault `fault` (a kox-sim --fault rule).
Setup with_fault(const std::string &fault) {
    return [fault](kox::sim::Reader &reader) {
        reader.state().config.set(1, 0, {'K', '1'});
        reader.state().config.set(2, 0, {'K', '2'});
        std::string error;
        auto rule = kox::sim::parse_fault_rule(fault, reader.handlers(), error);
        ASSERT_TRUE(rule) << error;
        reader.faults().add(*rule);
    };
}

// One reader with a fault, reached through one interface over one line.
class Connection {
  public:
    Connection(Api api, Line line, const Setup &setup) : api_(api) {
        if (line == Line::Serial) {
            serial_ = std::make_unique<kox_test::SimThread>();
            setup(serial_->reader);
            serial_->start();
            port_env_ = std::make_unique<kox_drv_test::ScopedEnv>(
                "KOX_COM" + std::to_string(kDriverPort + 1), serial_->path().c_str());
        } else {
            hidsim::reset();
            int dev = hidsim::add_reader(4711);
            setup(*hidsim::model(dev));
        }
        if (api == Api::Driver) {
            kox_drv_status s = line == Line::Serial
                                   ? kox_open_serial_session(&handle_, kDriverPort, 11, 0)
                                   : kox_open_hid_session(&handle_, "4711");
            EXPECT_EQ(s, KOX_DRV_OK);
            return;
        }
        stack_ = kox_create();
        kox_protocol *io = line == Line::Serial
                               ? kox_create_rs232(serial_->path().c_str(), 115200, 'N')
                               : kox_create_usb_hid(4711);
        EXPECT_EQ(kox_set_io(stack_, io), KOX_OK);
        EXPECT_EQ(kox_open(stack_), KOX_OK);
    }
    ~Connection() {
        if (stack_) kox_destroy(stack_);
        if (handle_ >= 0) kox_close_session(handle_);
    }

    // The value of `key`, or nullopt when the read failed.
    std::optional<std::string> read(uint16_t key) {
        uint8_t value[KOX_CFG_VALUE_MAX_LEN];
        uint32_t len = 0;
        bool ok;
        if (api_ == Api::Lib) {
            ok = kox_exec_Sys_CfgGetValue(stack_, key, 0, value, sizeof value, &len) == KOX_OK;
        } else {
            uint32_t dev = 0;
            ok = syscmd_cfg_get_value(handle_, key, 0, value, &len, 2, &dev) == KOX_DRV_OK;
        }
        if (!ok) return std::nullopt;
        return std::string(reinterpret_cast<char *>(value), len);
    }

  private:
    Api api_;
    std::unique_ptr<kox_test::SimThread> serial_;
    std::unique_ptr<kox_drv_test::ScopedEnv> port_env_;
    kox_protocol *stack_ = nullptr;
    int handle_ = -1;
};

// Reads `keys` in turn with `pause` between them. Counts the reads that
// returned another key's value, and those that succeeded.
struct Tally {
    int wrong = 0;
    int ok = 0;
    std::optional<std::string> last;
};
Tally read_keys(Connection &c, std::initializer_list<uint16_t> keys,
                std::chrono::milliseconds pause) {
    Tally t;
    for (uint16_t key : keys) {
        t.last = c.read(key);
        if (t.last) {
            ++t.ok;
            if (*t.last != (key == 1 ? "K1" : "K2")) ++t.wrong;
        }
        std::this_thread::sleep_for(pause);
    }
    return t;
}

using Case = std::tuple<Api, Line, uint32_t>;

std::string case_name(const ::testing::TestParamInfo<Case> &info, const char *what) {
    auto [api, line, ms] = info.param;
    return std::string(api == Api::Lib ? "KoxLib" : "Driver") +
           (line == Line::Serial ? "Serial" : "Usb") + what + std::to_string(ms) + "ms";
}

class LateAnswer : public ::testing::TestWithParam<Case> {};

// The first read's answer comes `late` ms after the command: later than
// the command timeout (100 ms through kox_lib, 540 ms through the driver)
// for most rows. No later read gets it; the line is in step again at once.
TEST_P(LateAnswer, IsNeverTakenForALaterCommand) {
    auto [api, line, late] = GetParam();
    Connection c(api, line, with_fault("late=" + std::to_string(late) + ",cmd=Sys.CfgGetValue"));
    Tally t = read_keys(c, {1, 1, 2, 1, 2, 2, 1, 2}, 0ms);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_GE(t.ok, 6) << "at most the late read and the one waiting for its barrier fail";
    EXPECT_EQ(t.last, "K2");
}

INSTANTIATE_TEST_SUITE_P(
    Delays, LateAnswer,
    ::testing::Combine(::testing::Values(Api::Lib, Api::Driver),
                       ::testing::Values(Line::Serial, Line::Usb),
                       ::testing::Values(150u, 210u, 300u, 650u, 1100u, 1500u, 2000u)),
    [](const auto &info) { return case_name(info, "Late"); });

class DoubledAnswer : public ::testing::TestWithParam<Case> {};

// Every answer comes twice, the copy `gap` ms after it; the next command
// goes out 200 ms after an answer, so the copy is there before it even on
// a loaded machine. Every read gets its own value.
TEST_P(DoubledAnswer, SecondCopyIsNeverTakenForTheNextCommand) {
    auto [api, line, gap] = GetParam();
    Connection c(api, line,
                 with_fault("double=" + std::to_string(gap) + ",cmd=Sys.CfgGetValue,times=all"));
    Tally t = read_keys(c, {1, 2, 1, 2, 2, 1, 1, 2}, 200ms);
    EXPECT_EQ(t.wrong, 0);
    EXPECT_EQ(t.ok, 8);
}

INSTANTIATE_TEST_SUITE_P(Gaps, DoubledAnswer,
                         ::testing::Combine(::testing::Values(Api::Lib, Api::Driver),
                                            ::testing::Values(Line::Serial, Line::Usb),
                                            ::testing::Values(0u, 5u, 15u, 30u, 50u)),
                         [](const auto &info) { return case_name(info, "Gap"); });

// What the protocol cannot tell apart: a second copy of an answer that
// arrives after the next command of the same code went out, before that
// command's own answer. The secure channel's MAC form chains every message,
// so the copy fails its check: an error, never another command's value.
TEST(DoubledAnswerUnderMac, CopyAfterTheNextSendIsACryptoError) {
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(0x40 + i);
    kox_test::SimThread sim;
    kox::sim::SecureKeys keys;
    keys[1] = key;
    kox::sim::install_secure_commands(sim.reader, keys);
    with_fault("double=40,cmd=Sec.Tunnel,times=all")(sim.reader);
    sim.start();

    kox_protocol *stack = kox_create();
    ASSERT_EQ(kox_set_io(stack, kox_create_rs232(sim.path().c_str(), 115200, 'N')), KOX_OK);
    ASSERT_EQ(kox_set_crypto(stack, kox_create_secure_channel(1, key.data(), KOX_SECURE_MAC_ONLY)),
              KOX_OK);
    ASSERT_EQ(kox_open(stack), KOX_OK);
    uint8_t value[KOX_CFG_VALUE_MAX_LEN];
    uint32_t len = 0;
    ASSERT_EQ(kox_exec_Sys_CfgGetValue(stack, 1, 0, value, sizeof value, &len), KOX_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(value), len), "K1");
    // Sent at once: the copy of key 1's answer comes 40 ms later, first.
    EXPECT_EQ(kox_exec_Sys_CfgGetValue(stack, 2, 0, value, sizeof value, &len),
              KOX_ERR_CRYPTO_FORMAT);
    kox_destroy(stack);
}

// A reader that answers a fifth of all commands late (1.5 s), delayed
// (0.5 s) or twice (30 ms apart), for KOX_SOAK_SECONDS (default 8) split
// over kox_lib and the driver, serial and USB; reads of random keys with
// 150 ms between them, so that a doubled answer's copy is in before the
// next read goes out even on a loaded machine. Not one returns another
// key's value. A long run:
//   KOX_SOAK_SECONDS=600 build/tests/driver/driver_answer_tests --gtest_filter='Soak.*'
TEST(Soak, LateDelayedAndDoubledAnswersAreNeverMisattributed) {
    const char *env = std::getenv("KOX_SOAK_SECONDS");
    const int seconds = env ? std::atoi(env) : 8;
    int calls = 0, ok = 0, wrong = 0;
    uint32_t seed = 20270102;
    for (Api api : {Api::Lib, Api::Driver}) {
        for (Line line : {Line::Serial, Line::Usb}) {
            Connection c(api, line, [seed](kox::sim::Reader &reader) {
                with_fault("delay=0,times=0")(reader); // the values; a rule that spoils nothing
                reader.faults().set_random(seed, 0.2, kSoakFaults);
            });
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds) / 4;
            while (std::chrono::steady_clock::now() < end) {
                uint16_t key = uint16_t(1 + (seed = seed * 1103515245u + 12345u) % 2);
                Tally t = read_keys(c, {key}, 150ms);
                ++calls, ok += t.ok, wrong += t.wrong;
            }
        }
    }
    std::printf("soak: %d calls, %d succeeded, %d misattributed\n", calls, ok, wrong);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(ok, calls / 2);
}

} // namespace
