// A scripted reader connection for tests: a bottom layer (protocol id
// KOX_PROTOCOL_CUSTOM + 1) that records every frame sent to it and plays
// back scripted reader bytes.
//
//   kox_test::ScriptedTransport io;
//   kox_set_io(stack, io.release());       // the stack owns the layer now
//   io.reply({0x04, 0x00, 0x04, 0x00});    // the reader's next answer
//   kox_exec_cmd(stack, ...);
//   io.sent()                              // every frame written, in order
//
// Time is simulated: nothing sleeps. A receive is charged the scripted
// silences it waited through, and the whole timeout when it timed out; the
// layer reports that in recv_time. A script that runs dry behaves as endless
// silence (and sets starved()). A receive that times out in the middle of a
// frame loses the bytes it took: the next receive starts a new frame.
//
// In stream delivery (a serial line) the layer implements recv_frame: it
// asks the completion checker how many bytes are missing and takes no more
// than that, so bytes beyond one frame stay in the input until a flush. In
// packet delivery (a HID report) it implements only recv_any_frame and hands
// up one arrival per receive, whole.
//
// It can also stand for whatever sits below the layer under test: a device
// with an identity (get_id), one whose open fails, one that answers each
// frame it is sent (on_send) or whose receives fail with a given status.
#pragma once

#include "kox_protocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kox_test {

using Bytes = std::vector<uint8_t>;

class ScriptedTransport {
  public:
    enum class Delivery { Stream, Packet };
    struct Event {
        enum Kind { Send, Flush } kind;
        Bytes bytes; // the frame, for Send
        bool operator==(const Event &) const = default;
    };

    explicit ScriptedTransport(Delivery delivery = Delivery::Stream);
    // Destroys the layer unless it was released; a released layer that
    // outlives this object answers every call with KOX_ERR_INTERNAL.
    ~ScriptedTransport();
    ScriptedTransport(const ScriptedTransport &) = delete;
    ScriptedTransport &operator=(const ScriptedTransport &) = delete;

    // The layer, still owned by this object.
    kox_protocol *layer() const { return layer_; }
    // Hands the layer over (to kox_set_io, which then owns it).
    kox_protocol *release();
    bool released() const { return released_; }

    // Reader bytes arriving, all at once, during the next receive that waits.
    // The receive that hands up the last of them ends in `result`: KOX_OK, a
    // read fault, or the status a command-level layer gives with its payload
    // (bytes may then be empty).
    void reply(const Bytes &bytes, kox_errcode result = KOX_OK);
    // The same bytes arriving in pieces of the given sizes (the rest last),
    // with `gap_ms` of silence between pieces.
    void reply_in_pieces(const Bytes &bytes, const std::vector<size_t> &sizes, uint32_t gap_ms = 0);
    // Nothing arrives for `ms`: a receive with less time left times out.
    void silence(uint32_t ms);
    // Bytes already waiting in the input; a flush discards them.
    void preload(const Bytes &bytes);

    // What get_id reports: `kind` and `id` (handed up with its terminating
    // NUL). Without an identity get_id answers KOX_ERR_NOT_IMPLEMENTED.
    void set_identity(const std::string &kind, const std::string &id);
    void clear_identity() { has_identity_ = false; }

    // Every send and flush, in order.
    const std::vector<Event> &journal() const { return journal_; }
    // Only the frames sent, in order.
    std::vector<Bytes> sent() const;
    int flushes() const;
    // Timeout argument of every receive call, in order.
    const std::vector<uint32_t> &receive_timeouts() const { return timeouts_; }
    // True once a receive found neither input nor script.
    bool starved() const { return starved_; }
    // Bytes and script steps not consumed yet.
    size_t unread_input() const;
    size_t script_left() const { return script_.size(); }
    // Calls of the open and close slots.
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    // True once the layer was destroyed, by this object or by its owner.
    bool destroyed() const { return destroyed_; }

    // Results the layer's slots give (KOX_OK by default).
    kox_errcode send_result = KOX_OK;
    kox_errcode flush_result = KOX_OK;
    kox_errcode open_result = KOX_OK;
    kox_errcode close_result = KOX_OK;
    // Runs on every frame sent, after it is recorded: a reader that answers
    // what it is sent queues its reply from here.
    std::function<void(const Bytes &frame)> on_send;

  private:
    // Bytes that arrive together; the receive that takes the last of them
    // ends in `result`.
    struct Arrival {
        Bytes bytes;
        kox_errcode result = KOX_OK;
    };
    struct Step {
        Arrival arrival;
        uint32_t silence_ms;
    };
    struct Record;

    static kox_errcode open_slot(kox_protocol *p);
    static kox_errcode close_slot(kox_protocol *p);
    static kox_errcode send_slot(kox_protocol *p);
    static kox_errcode flush_slot(kox_protocol *p);
    static kox_errcode id_slot(kox_protocol *p, const char **kind, kox_frame *id);
    static kox_errcode recv_any_slot(kox_protocol *p, uint32_t timeout);
    static kox_errcode recv_slot(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                                 void *context);
    static kox_errcode destroy_slot(kox_protocol *p);
    static ScriptedTransport *owner_of(kox_protocol *p);

    // Waits until input is there; false (recv_time set) on timeout.
    bool await_input(kox_protocol *p, uint32_t timeout, uint32_t *elapsed);

    kox_protocol *layer_ = nullptr;
    bool released_ = false;
    std::deque<Step> script_;
    std::deque<Arrival> input_;
    std::vector<Event> journal_;
    std::vector<uint32_t> timeouts_;
    bool starved_ = false;
    bool destroyed_ = false;
    int opens_ = 0;
    int closes_ = 0;
    bool has_identity_ = false;
    std::string kind_;
    std::string id_;
};

// Readable test failures: "send 0C 00 04 00 00" or "flush".
std::ostream &operator<<(std::ostream &out, const ScriptedTransport::Event &e);

} // namespace kox_test
