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
#pragma once

#include "kox_protocol.h"

#include <cstdint>
#include <deque>
#include <ostream>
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

    // Reader bytes arriving, all at once, during the next receive that waits.
    void reply(const Bytes &bytes);
    // The same bytes arriving in pieces of the given sizes (the rest last),
    // with `gap_ms` of silence between pieces.
    void reply_in_pieces(const Bytes &bytes, const std::vector<size_t> &sizes, uint32_t gap_ms = 0);
    // Nothing arrives for `ms`: a receive with less time left times out.
    void silence(uint32_t ms);
    // Bytes already waiting in the input; a flush discards them.
    void preload(const Bytes &bytes);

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

    // Results the layer's send and flush slots give (KOX_OK by default).
    kox_errcode send_result = KOX_OK;
    kox_errcode flush_result = KOX_OK;

  private:
    struct Step {
        Bytes bytes;
        uint32_t silence_ms;
    };
    struct Record;

    static kox_errcode send_slot(kox_protocol *p);
    static kox_errcode flush_slot(kox_protocol *p);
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
    std::deque<Bytes> input_;
    std::vector<Event> journal_;
    std::vector<uint32_t> timeouts_;
    bool starved_ = false;
};

// Readable test failures: "send 0C 00 04 00 00" or "flush".
std::ostream &operator<<(std::ostream &out, const ScriptedTransport::Event &e);

} // namespace kox_test
