// Fixtures for the legacy driver's tests. Every driver test may use them.
//
// 1. RecordingReader: a koxlib session over a standard stack whose transport
//    is a ScriptedTransport (simulated time, nothing sleeps). Queue the
//    reader's answer to the next command, run the driver call, then read
//    back exactly what the driver sent:
//
//      kox_drv_test::RecordingReader r;
//      r.answer({0x01, 0x02});                 // success with a payload
//      r.answer_status(0x01, {});              // or: reader status byte 0x01
//      r.answer_raw({0x04, 0x00, 0x04, 0x00}); // or: exact wire bytes
//      kox_exec_command(r.handle(), 0x00, 0x04, ...);
//      r.last().code / .mode / .timeout / .params   // the command frame
//      r.io().sent()                                // the wire frames
//
//    Each queued answer is used by the next command sent (not by a break),
//    with that command's code and mode bits; with none queued the reader
//    stays silent and receives time out. More script steps (silence, extra
//    frames) go directly to io().
//
// 2. SimSession: a session whose transport is the reader model
//    (kox::sim::Reader, sim/model) in the same process, on a virtual clock:
//    a receive that waits jumps the clock to the model's next event, so
//    delayed answers and card presentations cost no real time. Configure
//    `reader` (cards, faults, state) at any time; advance() moves the clock.
//      kox_drv_test::SimSession sim;           // opened, sim.handle() ready
//      kox_drv_test::SimSession base(false);   // adopted unopened, e.g. as
//      base.install_secure(1, key);            //   the base of a crypto session
//      int h = base.open_crypto(0x41, key.data(), &status);
//
// 3. KoxSimSerial: kox-sim in a child process serving a pseudo-terminal,
//    with KOX_COM<n> pointing at it while the object lives, so that
//    kox_open_serial_session(&h, sim.port_index(), 11, 0) reaches it.
//    HidSimTest: a test fixture for USB HID sessions over the in-process
//    hidapi simulation (hidsim::add_reader(serial) gives a virtual reader
//    with the reader model behind it; hidsim::model(dev) reaches the model).
#pragma once

#include "kox_driver.h"
#include "kox_lib.h"

#include "hidsim.h"
#include "model/reader.h"
#include "support/child_process.h"
#include "support/scripted_transport.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kox_drv_test {

using kox_test::Bytes;

// a followed by b.
inline Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One command frame as it came down the stack.
struct SentCommand {
    uint8_t mode = 0;
    uint16_t code = 0;
    uint32_t timeout = 0;
    Bytes params;
};

// A reader's response as wire bytes: `payload` after a status byte when
// `status` is set, with the command's mode bits (KOX_MODE_*).
Bytes response_frame(uint16_t code, uint32_t mode, std::optional<uint8_t> status,
                     const Bytes &payload);

class RecordingReader {
  public:
    // Opened standard stack without monitors, adopted as a koxlib session.
    RecordingReader();
    // Closes the session and destroys the stack.
    ~RecordingReader();
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    int handle() const { return handle_; }
    kox_protocol *stack() const { return stack_; }
    kox_test::ScriptedTransport &io() { return io_; }

    // Answer to the next command: success with `payload`.
    void answer(const Bytes &payload = {});
    // Answer to the next command: reader status byte `status`, then `payload`.
    void answer_status(uint8_t status, const Bytes &payload = {});
    // Answer to the next command: exactly these wire bytes.
    void answer_raw(const Bytes &wire);

    // Every command frame sent so far (breaks included), in order.
    const std::vector<SentCommand> &commands() const { return commands_; }
    // The last one; fails the test when there is none.
    SentCommand last() const;

  private:
    struct Answer {
        std::optional<Bytes> raw;
        std::optional<uint8_t> status;
        Bytes payload;
    };
    struct Spy;
    static kox_errcode spy_send(kox_protocol *p);
    void record(const kox_frame &frame);

    kox_test::ScriptedTransport io_;
    kox_protocol *stack_ = nullptr;
    int handle_ = -1;
    std::deque<Answer> answers_;
    std::vector<SentCommand> commands_;
};

class SimSession {
  public:
    // A standard stack without monitors over the model, adopted as a koxlib
    // session; opened unless `open` is false.
    explicit SimSession(bool open = true);
    // Closes the live session (the crypto session once one took the stack).
    ~SimSession();
    SimSession(const SimSession &) = delete;
    SimSession &operator=(const SimSession &) = delete;

    kox::sim::Reader reader;

    int handle() const { return handle_; }
    kox_protocol *stack() const { return stack_; }
    // Every byte the host sent to the model, in order.
    const Bytes &host_bytes() const { return host_bytes_; }
    // The virtual clock.
    kox::sim::Time now() const { return now_; }
    void advance(uint32_t ms) { now_ += kox::sim::Millis(ms); }

    // Installs the Sec commands with `key` for security level `level`.
    void install_secure(int level, const std::array<uint8_t, 16> &key);
    // kox_open_crypto_session over this session; on success the crypto
    // session owns the stack and becomes the one this object closes.
    int open_crypto(uint32_t mode, const uint8_t *key, kox_drv_status *status);

  private:
    struct Layer;
    static kox_errcode send_slot(kox_protocol *p);
    static kox_errcode recv_slot(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                                 void *context);
    static kox_errcode flush_slot(kox_protocol *p);
    static SimSession &owner(kox_protocol *p);
    void pull_output();

    kox::sim::Time now_;
    std::deque<uint8_t> input_;
    Bytes host_bytes_;
    std::shared_ptr<void> secure_;
    kox_protocol *stack_ = nullptr;
    int handle_ = -1;
};

// Sets an environment variable for the scope (nullptr: unset it).
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string name_;
    std::optional<std::string> saved_;
};

// The kox-sim executable of this build.
std::string kox_sim_path();

class KoxSimSerial {
  public:
    // Starts kox-sim with `args` and sets KOX_COM<port_index + 1> to its
    // pseudo-terminal (restored at scope end); `env` is added to kox-sim's.
    explicit KoxSimSerial(const std::vector<std::string> &args = {}, int port_index = 40,
                          const kox_test::ChildProcess::Env &env = {});
    KoxSimSerial(const KoxSimSerial &) = delete;
    KoxSimSerial &operator=(const KoxSimSerial &) = delete;

    const std::string &path() const { return path_; }
    int port_index() const { return port_index_; }
    bool started() const { return !path_.empty(); }

  private:
    kox_test::ChildProcess child_;
    std::string path_;
    int port_index_;
    std::unique_ptr<ScopedEnv> port_variable_;
};

// USB HID sessions over the in-process hidapi simulation: a clean
// simulation per test, every device handle closed at the end.
class HidSimTest : public ::testing::Test {
  protected:
    void SetUp() override { hidsim::reset(); }
    void TearDown() override {
        EXPECT_EQ(hidsim::open_handles(), 0) << "a device handle was not closed";
    }
};

// Closes every session a test left open, so that tests do not see each
// other's slots; fails the test when there were any.
void expect_no_sessions_left();

} // namespace kox_drv_test
