/*
 * Builds the sessions that driver tests run against, with either scripted answers or a reader
 * model behind them. A command sent through RecordingReader passes a spy layer, which logs it and
 * queues the wire reply before the frame reaches the transport. SimSession is itself the
 * transport: sends feed the model at the current virtual time, and receives pull its output,
 * moving the clock only when they have to wait. Both adopt their stack as a koxlib session and
 * keep owning it, so teardown closes the session first and then destroys the stack. The remaining
 * helpers tie an environment variable and a kox-sim child process to a scope.
 */
#include "driver_fixture.h"

#include "core/protocol.h"
#include "model/secure_commands.h"

#include <cstdlib>

namespace kox_drv_test {

namespace {

// Control-byte bits of a response.
constexpr uint8_t kCtrlBase = 0x04, kCtrlLongLength = 0x08, kCtrlStatus = 0x80;

uint8_t mode_bits(uint32_t mode) {
    if (mode == KOX_MODE_REPEAT) return 0x01;
    if (mode == KOX_MODE_CONTINUOUS) return 0x02;
    return 0;
}

// A standard stack without monitors (no log files from tests) over `io`.
kox_protocol *quiet_stack(kox_protocol *io) {
    kox_protocol *stack = kox_create();
    EXPECT_NE(stack, nullptr);
    if (!stack) {
        // No stack exists to take over the transport, so it has to be released here.
        kox_destroy(io);
        return nullptr;
    }
    EXPECT_EQ(kox_suppress_monitoring(stack), KOX_OK);
    EXPECT_EQ(kox_set_io(stack, io), KOX_OK);
    return stack;
}

int adopt(kox_protocol *stack) {
    int handle = -1;
    EXPECT_EQ(kox_open_koxlib_session(&handle, stack), KOX_DRV_OK);
    return handle;
}

} // namespace

// The code goes out high byte first, the length low byte first, and the status byte counts towards
// the length. Code 0x0004 with status 0x01 and no payload gives 84 00 04 01 01. A status with 300
// payload bytes makes len 301, so the control byte becomes 0x8C and the length bytes 2D 01.
Bytes response_frame(uint16_t code, uint32_t mode, std::optional<uint8_t> status,
                     const Bytes &payload) {
    size_t len = payload.size() + (status ? 1 : 0);
    uint8_t ctrl = uint8_t(kCtrlBase | mode_bits(mode) | (status ? kCtrlStatus : 0) |
                           (len > 255 ? kCtrlLongLength : 0));
    Bytes wire{ctrl, uint8_t(code >> 8), uint8_t(code), uint8_t(len)};
    if (len > 255) wire.push_back(uint8_t(len >> 8));
    if (status) wire.push_back(*status);
    wire.insert(wire.end(), payload.begin(), payload.end());
    return wire;
}

// ---- RecordingReader -------------------------------------------------------

// Sits above the reader protocol layer and sees every command frame.
struct RecordingReader::Spy {
    kox_protocol proto;
    // Stack callbacks receive only the protocol pointer; this leads back to the fixture object.
    RecordingReader *owner;
};

RecordingReader::RecordingReader() {
    stack_ = quiet_stack(io_.release());
    if (!stack_) return;
    auto *spy = kox::layer_new<Spy>(KOX_PROTOCOL_CUSTOM + 10);
    spy->owner = this;
    spy->proto.send_frame = spy_send;
    spy->proto.recv_any_frame = kox::pass_recv_any_frame;
    spy->proto.recv_frame = kox::pass_recv_frame;
    spy->proto.flush = kox::pass_flush;
    EXPECT_EQ(kox_set_layer(stack_, KOX_LAYER_MONITOR_ABOVE_CRYPTO, &spy->proto), KOX_OK);
    EXPECT_EQ(kox_open(stack_), KOX_OK);
    handle_ = adopt(stack_);
}

RecordingReader::~RecordingReader() {
    if (handle_ >= 0) {
        EXPECT_EQ(kox_close_session(handle_), KOX_DRV_OK);
    }
    if (stack_) {
        EXPECT_EQ(kox_destroy(stack_), KOX_OK);
    }
}

void RecordingReader::answer(const Bytes &payload) {
    answers_.push_back(Answer{std::nullopt, std::nullopt, payload});
}

void RecordingReader::answer_status(uint8_t status, const Bytes &payload) {
    answers_.push_back(Answer{std::nullopt, status, payload});
}

void RecordingReader::answer_raw(const Bytes &wire) {
    answers_.push_back(Answer{wire, std::nullopt, {}});
}

SentCommand RecordingReader::last() const {
    EXPECT_FALSE(commands_.empty()) << "no command was sent";
    // EXPECT does not end the function, so an empty log needs a value of its own instead of
    // back().
    return commands_.empty() ? SentCommand{} : commands_.back();
}

// A frame shorter than the header is still logged, with default fields. Code and timeout are read
// high byte first.
void RecordingReader::record(const kox_frame &f) {
    SentCommand c;
    if (f.len >= KOX_CMD_FRAME_HEADER_LEN) {
        c.mode = f.data[0];
        c.code = uint16_t(f.data[1] << 8 | f.data[2]);
        c.timeout = uint32_t(f.data[3]) << 24 | uint32_t(f.data[4]) << 16 |
                    uint32_t(f.data[5]) << 8 | f.data[6];
        c.params.assign(f.data + KOX_CMD_FRAME_HEADER_LEN, f.data + f.len);
    }
    commands_.push_back(c);
    // A break leaves the queue alone, so the answer stays for the next real command.
    if (c.mode == KOX_MODE_BREAK || answers_.empty()) return;
    Answer a = answers_.front();
    answers_.pop_front();
    io_.reply(a.raw ? *a.raw : response_frame(c.code, c.mode, a.status, a.payload));
}

kox_errcode RecordingReader::spy_send(kox_protocol *p) {
    // Recording comes first so that the reply is already scripted when the frame reaches the
    // transport.
    kox::layer_of<Spy>(p)->owner->record(p->send_frm);
    return kox::pass_send_frame(p);
}

// ---- SimSession -----------------------------------------------------------

struct SimSession::Layer {
    kox_protocol proto;
    SimSession *owner;
};

SimSession::SimSession(bool open) : reader(kox::sim::Clock::now()), now_(reader.start_time()) {
    auto *layer = kox::layer_new<Layer>(KOX_PROTOCOL_CUSTOM + 11);
    layer->owner = this;
    layer->proto.send_frame = send_slot;
    layer->proto.recv_frame = recv_slot;
    layer->proto.flush = flush_slot;
    stack_ = quiet_stack(&layer->proto);
    if (!stack_) return;
    if (open) {
        EXPECT_EQ(kox_open(stack_), KOX_OK);
    }
    handle_ = adopt(stack_);
}

SimSession::~SimSession() {
    if (handle_ >= 0) kox_close_session(handle_);
    // An adopted stack stays ours; one a crypto session took is gone with it.
    if (stack_) kox_destroy(stack_);
}

void SimSession::install_secure(int level, const std::array<uint8_t, 16> &key) {
    kox::sim::SecureKeys keys;
    // A level that matches no index installs the commands without any key.
    for (size_t i = 0; i < keys.size(); ++i)
        if (int(i) == level) keys[i].emplace(key);
    secure_ = kox::sim::install_secure_commands(reader, keys);
}

int SimSession::open_crypto(uint32_t mode, const uint8_t *key, kox_drv_status *status) {
    int crypto = -1;
    *status = kox_open_crypto_session(&crypto, handle_, mode, key);
    // The base handle no longer resolving to our stack is the sign of a handover. After a refusal
    // both members stay as they were; after a handover that failed, handle_ becomes -1 and the
    // destructor has nothing left to release.
    if (kox_get_koxlib_protocol(handle_) != stack_) {
        // The base was handed over (and is destroyed with the crypto
        // session, or was already when that failed to open).
        stack_ = nullptr;
        handle_ = *status == KOX_DRV_OK ? crypto : -1;
    }
    return crypto;
}

SimSession &SimSession::owner(kox_protocol *p) {
    return *kox::layer_of<Layer>(p)->owner;
}

void SimSession::pull_output() {
    for (auto &chunk : reader.take_output(now_))
        input_.insert(input_.end(), chunk.bytes.begin(), chunk.bytes.end());
}

kox_errcode SimSession::send_slot(kox_protocol *p) {
    SimSession &s = owner(p);
    s.host_bytes_.insert(s.host_bytes_.end(), p->send_frm.data, p->send_frm.data + p->send_frm.len);
    s.reader.feed(std::span<const uint8_t>(p->send_frm.data, p->send_frm.len), s.now_);
    return KOX_OK;
}

// The checker returns 0 for a complete frame, a negative value for a malformed one, otherwise the
// number of bytes still needed. With a timeout of 50, a model event 30 ms ahead moves the clock by
// 30 and the loop goes on; one 80 ms ahead moves it by 50 and times out.
kox_errcode SimSession::recv_slot(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                                  void *context) {
    SimSession &s = owner(p);
    const kox::sim::Time deadline = timeout == KOX_TIMEOUT_INFINITE
                                        ? kox::sim::Time::max()
                                        : s.now_ + kox::sim::Millis(timeout);
    const kox::sim::Time start = s.now_;
    auto charge = [&] { p->recv_time = uint32_t((s.now_ - start) / kox::sim::Millis(1)); };
    for (;;) {
        int need = checker(&p->recv_frm, context);
        if (need == 0) return charge(), KOX_OK;
        if (need < 0) return charge(), KOX_ERR_PAYLOAD_FORMAT;
        s.pull_output();
        if (s.input_.empty()) {
            auto wake = s.reader.next_wakeup();
            if (!wake || *wake > deadline) {
                // An infinite wait with no event pending returns at once and leaves the clock
                // where it is.
                if (deadline != kox::sim::Time::max()) s.now_ = deadline;
                charge();
                return KOX_ERR_TIMEOUT;
            }
            // An event already due must not turn the clock back.
            if (*wake > s.now_) s.now_ = *wake;
            continue;
        }
        // Bytes beyond the need stay in input_ for the next receive.
        for (int i = 0; i < need && !s.input_.empty(); ++i) {
            uint8_t byte = s.input_.front();
            s.input_.pop_front();
            kox_frame_write(&p->recv_frm, &byte, 1);
        }
    }
}

kox_errcode SimSession::flush_slot(kox_protocol *p) {
    SimSession &s = owner(p);
    // Output already due is collected first so that it is dropped too; answers the model releases
    // later still arrive.
    s.pull_output();
    s.input_.clear();
    return KOX_OK;
}

// ---- kox-sim in a child process --------------------------------------------

std::string kox_sim_path() {
    return KOX_SIM_PATH;
}

ScopedEnv::ScopedEnv(std::string name, const char *value) : name_(std::move(name)) {
    // The old value is copied, because setenv may invalidate the pointer from getenv.
    if (const char *old = getenv(name_.c_str())) saved_ = old;
    if (value)
        setenv(name_.c_str(), value, 1);
    else
        unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (saved_)
        setenv(name_.c_str(), saved_->c_str(), 1);
    else
        unsetenv(name_.c_str());
}

// The first line the child prints is taken as its terminal path. Index 40 sets KOX_COM41; an empty
// path unsets the variable, so an inherited port is not used by mistake.
KoxSimSerial::KoxSimSerial(const std::vector<std::string> &args, int port_index,
                           const kox_test::ChildProcess::Env &env)
    : child_(kox_sim_path(), args, env), path_(child_.read_line()), port_index_(port_index) {
    EXPECT_FALSE(path_.empty()) << "kox-sim did not start";
    port_variable_ = std::make_unique<ScopedEnv>("KOX_COM" + std::to_string(port_index + 1),
                                                 path_.empty() ? nullptr : path_.c_str());
}

void expect_no_sessions_left() {
    for (int h = 0; h < KOX_DRV_MAX_SESSIONS; ++h) {
        if (!kox_get_koxlib_protocol(h)) continue;
        // The failure is not fatal, so the loop goes on to close the remaining sessions.
        ADD_FAILURE() << "session " << h << " left open";
        kox_close_session(h);
    }
}

} // namespace kox_drv_test
