// The simulated reader: consumes the host's wire frames and produces the
// reader's, driven by its state (model/state.h) and its command table
// (model/handlers.h).
//
// Byte interface, shared by the pseudo-terminal server and the hidapi
// simulation: feed() the host's bytes as they arrive, then take_output()
// what is due; next_wakeup() tells when something becomes due without new
// input (a delayed answer, a card presentation, the next run of a repeated
// command). Time is passed in, never read, so tests can drive it.
//
// Modes: a normal command is answered once. A continuous command runs again
// every `repeat_interval` until it succeeds and is then answered once with
// the continuous mode bits. A repeat command runs every `repeat_interval`
// until a break; every success that follows a failure or brings a new
// payload is sent without mode bits. While a continuous or repeat command has
// nothing to report, an intermediate response (status 0x40, with the mode
// bits) goes out every `intermediate_interval`. A command the reader does not
// know (0x41) or refuses (0x42) ends either mode at once, answered with the
// mode bits. A break (code 0xFFFF) stops the running command; it is not
// answered.
//
// Output is a byte stream: frames leave in the order they were made, so an
// answer that is late (a fault, a long command) holds back the ones after it.
#pragma once

#include "model/faults.h"
#include "model/handlers.h"
#include "model/state.h"
#include "model/wire.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kox::sim {

struct Timing {
    Millis repeat_interval{50};
    Millis intermediate_interval{500};
    // A host frame that stops arriving for this long is dropped.
    Millis host_interbyte{100};
};

class Reader {
  public:
    // A reader with the built-in commands, started at `start`.
    explicit Reader(Time start = Clock::now());

    void feed(std::span<const uint8_t> bytes, Time now);
    // Runs what is due by `now` and returns the chunks due by then, in order.
    std::vector<Chunk> take_output(Time now);
    // Earliest time at which take_output() would have something new.
    std::optional<Time> next_wakeup() const;

    // Executes one command as the reader would, without the wire: unknown
    // codes give 0x41, denied ones 0x42.
    Response execute(const Command &command);

    // Schedules a card in the field from `enter` on, until `leave`.
    void present(const std::string &card, Time enter, std::optional<Time> leave = {});
    // Takes a card out of the field at once.
    void remove(const std::string &card, Time now);
    void add_card(Card card);

    // Sys.Reset: drops the selection, the running command, the messages
    // and anything registered here.
    void reset();
    void on_reset(std::function<void()> hook) { reset_hooks_.push_back(std::move(hook)); }

    HandlerTable &handlers() { return handlers_; }
    ReaderState &state() { return state_; }
    FaultInjector &faults() { return faults_; }
    Timing &timing() { return timing_; }
    Time start_time() const { return start_; }
    // Receives one line per frame in and out (for kox-sim --verbose).
    void set_trace(std::function<void(const std::string &)> trace) { trace_ = std::move(trace); }
    // Commands received so far (breaks included).
    size_t commands_received() const { return received_; }

  private:
    struct Running {
        uint16_t code = 0;
        Mode mode = Mode::Normal;
        std::vector<uint8_t> params;
        Time next_run{};
        Time next_intermediate{};
        bool last_ok = false;
        std::vector<uint8_t> last_payload;
    };

    struct Pending { // a scheduled presentation
        std::string card;
        Time enter{};
        std::optional<Time> leave; // none: the card stays
        bool entered = false;
    };

    void handle_frame(const HostFrame &frame, Time now);
    void run_once(Time t);
    void send_intermediate(Time t);
    std::optional<Time> next_presentation_event() const;
    void run_presentations(Time t);
    void send(uint16_t code, uint8_t mode_bits, const Response &r, Time due);
    void card_enters(const std::string &id);
    void card_leaves(const std::string &id);
    void trace(const std::string &line) const;
    void advance(Time now);

    Time start_;
    HandlerTable handlers_;
    ReaderState state_;
    FaultInjector faults_;
    Timing timing_;
    HostFrameParser parser_;
    Time last_input_{};
    std::optional<Running> running_;
    std::vector<Pending> presentations_;
    Time last_due_{};
    std::deque<Chunk> output_;
    std::vector<std::function<void()>> reset_hooks_;
    std::function<void(const std::string &)> trace_;
    size_t received_ = 0;
};

std::string hex(std::span<const uint8_t> bytes);

} // namespace kox::sim
