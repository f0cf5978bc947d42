/*
 * Simulates the reader against a clock that its callers supply: no method asks for the time
 * itself. Bytes from the host enter through feed, become frames, run through execute, and leave as
 * timed chunks that take_output hands out once they are due. Both calls first go through advance,
 * which catches up on card movements and on the running repeat or continuous command in order of
 * time. Callers must therefore pass times that do not go back, and can use next_wakeup to learn
 * when to call again.
 */
#include "model/reader.h"

#include "model/card_kind.h"
#include "model/codes.h"
#include "model/extensions.h"

#include <algorithm>
#include <cstdio>

namespace kox::sim {
namespace {

// A command in repeat or continuous mode stops running with this answer.
bool ends_run(Mode mode, uint8_t status) {
    // Success ends only continuous mode; repeat mode goes on after it. Any other error, such as no
    // card yet, keeps both running.
    return status == st::Unsupported || status == st::Denied ||
           (mode == Mode::Continuous && status == st::Ok);
}

// Gives two ASCII characters per byte without spaces: 0x4F becomes '4' and 'F'.
std::vector<uint8_t> hex_text(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::vector<uint8_t> out;
    for (uint8_t b : bytes) {
        out.push_back(uint8_t(kDigits[b >> 4]));
        out.push_back(uint8_t(kDigits[b & 15]));
    }
    return out;
}

} // namespace

std::string hex(std::span<const uint8_t> bytes) {
    std::string out;
    // Room for a space, two digits and the closing zero.
    char buf[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
        out += buf;
    }
    return out;
}

Reader::Reader(Time start) : start_(start), last_input_(start), last_due_(start) {
    for (const Extension &extension : extensions()) {
        if (extension.install_commands) extension.install_commands(handlers_);
        // The hook captures this, so the Reader has to stay at the same address as long as its
        // hooks can run.
        if (auto drop = extension.on_reset) on_reset([this, drop] { drop(state_); });
    }
}

void Reader::trace(const std::string &line) const {
    if (trace_) trace_(line);
}

void Reader::feed(std::span<const uint8_t> bytes, Time now) {
    // Work that fell due before these bytes must happen first, or a new command would replace a
    // running one before its last runs.
    advance(now);
    if (bytes.empty()) return;
    // A gap within a frame longer than the limit drops the partial frame, so its bytes do not mix
    // with the next one. An empty feed returns above and does not restart this gap.
    if (parser_.partial() && now - last_input_ > timing_.host_interbyte) {
        trace("host frame incomplete: dropped");
        parser_.reset();
    }
    last_input_ = now;
    parser_.push(bytes);
    while (auto frame = parser_.next()) handle_frame(*frame, now);
}

std::vector<Chunk> Reader::take_output(Time now) {
    advance(now);
    std::vector<Chunk> out;
    // Looking at the front is enough, because send queues chunks with due times that never
    // decrease.
    while (!output_.empty() && output_.front().due <= now) {
        out.push_back(std::move(output_.front()));
        output_.pop_front();
    }
    return out;
}

// Returns the earliest of the next output, card movement and command run, or nothing when the
// reader is idle until new input.
std::optional<Time> Reader::next_wakeup() const {
    std::optional<Time> t;
    auto consider = [&t](std::optional<Time> c) {
        if (c && (!t || *c < *t)) t = c;
    };
    if (!output_.empty()) consider(output_.front().due);
    consider(next_presentation_event());
    if (running_) consider(std::min(running_->next_run, running_->next_intermediate));
    return t;
}

Response Reader::execute(const Command &command) {
    // Denial is tested before the lookup, so a denied code answers Denied even if no handler
    // exists for it.
    if (state_.denied.count(command.code)) return Response::error(st::Denied);
    const auto *row = handlers_.find(command.code);
    if (!row) return Response::error(st::Unsupported);
    return row->handler(*this, command);
}

void Reader::handle_frame(const HostFrame &frame, Time now) {
    ++received_;
    trace("<- " + hex(encode_host_frame(frame.mode(), frame.code, frame.params)));
    // A break stops the running command and gets no answer.
    if (frame.is_break()) {
        if (running_) trace("break: command stopped");
        running_.reset();
        return;
    }
    running_.reset(); // a new command replaces a running one
    Command command{frame.code, frame.mode(), frame.params, now};
    Response r = execute(command);
    Time due = now + r.duration;
    if (command.mode == Mode::Normal) {
        send(frame.code, 0, r, due);
        return;
    }
    // A run that ends on its very first try answers once, with its mode bits, and never becomes
    // the running command.
    if (ends_run(command.mode, r.status)) {
        send(frame.code, mode_bits(command.mode), r, due);
        return;
    }
    Running run;
    run.code = frame.code;
    run.mode = command.mode;
    run.params = frame.params;
    // Both intervals count from the arrival of the command, not from when its answer is due.
    run.next_run = now + timing_.repeat_interval;
    run.next_intermediate = now + timing_.intermediate_interval;
    if (r.status == st::Ok) { // repeat mode: the first success goes out
        send(frame.code, 0, r, due);
        run.last_ok = true;
        run.last_payload = r.payload;
    }
    running_ = std::move(run);
}

// Repeats the running command at time t; running_ must be set. In repeat mode a success is sent
// only if it differs from the last one or follows a failure.
void Reader::run_once(Time t) {
    Running &run = *running_;
    Command command{run.code, run.mode, run.params, t};
    Response r = execute(command);
    run.next_run = t + timing_.repeat_interval;
    if (ends_run(run.mode, r.status)) {
        // send comes before the reset because run refers into running_.
        send(run.code, mode_bits(run.mode), r, t + r.duration);
        running_.reset();
        return;
    }
    if (r.status != st::Ok) {
        // Forgetting the success makes the next one go out even with the same payload: for the
        // results A, A, failure, A, the first and the last A are sent.
        run.last_ok = false;
        return;
    }
    if (!run.last_ok || r.payload != run.last_payload) {
        send(run.code, 0, r, t + r.duration);
        // A real answer puts off the next intermediate one by a full interval; an unchanged
        // success does not.
        run.next_intermediate = t + timing_.intermediate_interval;
    }
    run.last_ok = true;
    run.last_payload = std::move(r.payload);
}

// Tells the host that the command is still waiting, without running it.
void Reader::send_intermediate(Time t) {
    Running &run = *running_;
    send(run.code, mode_bits(run.mode), Response::error(st::Intermediate), t);
    run.next_intermediate = t + timing_.intermediate_interval;
}

std::optional<Time> Reader::next_presentation_event() const {
    std::optional<Time> t;
    for (const auto &p : presentations_) {
        std::optional<Time> c;
        // The leave time counts only after the entry, so a card cannot leave before it came.
        if (!p.entered)
            c = p.enter;
        else if (p.leave)
            c = *p.leave;
        if (c && (!t || *c < *t)) t = c;
    }
    return t;
}

// Replays everything due up to now, each event at its own time. With a repeat interval of 50 ms, a
// jump of 200 ms gives four runs, at 50, 100, 150 and 200. The next event is worked out afresh
// each round, since a run may end the command.
void Reader::advance(Time now) {
    for (;;) {
        auto tp = next_presentation_event();
        std::optional<Time> tr;
        if (running_) tr = std::min(running_->next_run, running_->next_intermediate);
        // On a tie the card moves first, so a command run at the same moment already sees it.
        bool present_first = tp && (!tr || *tp <= *tr);
        if (present_first && *tp <= now) {
            run_presentations(*tp);
        } else if (tr && *tr <= now) {
            // On a tie the command runs before the intermediate answer, which a fresh success can
            // then put off.
            if (running_->next_run <= running_->next_intermediate)
                run_once(*tr);
            else
                send_intermediate(*tr);
        } else {
            break;
        }
    }
}

void Reader::run_presentations(Time t) {
    for (auto &p : presentations_) {
        if (!p.entered && p.enter <= t) {
            p.entered = true;
            card_enters(p.card);
        }
        if (p.entered && p.leave && *p.leave <= t) {
            // Clearing the time marks the leave as done, which lets the erase below drop the
            // entry.
            p.leave.reset();
            card_leaves(p.card);
        }
    }
    // Once in the field with no leave left, a presentation has nothing more to do.
    std::erase_if(presentations_, [](const Pending &p) { return p.entered && !p.leave; });
}

// Only queues the visit; a time already past takes effect at the next advance.
void Reader::present(const std::string &card, Time enter, std::optional<Time> leave) {
    presentations_.push_back(Pending{card, enter, leave});
}

void Reader::remove(const std::string &card, Time now) {
    // Brings the field up to date first, so that a card due to enter before now is there to be
    // removed.
    advance(now);
    card_leaves(card);
}

void Reader::add_card(Card card) {
    // The ID is copied out because the card is moved from in the next call.
    std::string id = card.id;
    state_.cards.insert_or_assign(id, std::move(card));
}

void Reader::card_enters(const std::string &id) {
    Card *card = state_.card(id);
    // Unknown IDs are ignored, and overlapping visits of one card do not put it in the field
    // twice.
    if (!card || state_.in_field(id)) return;
    state_.field.push_back(id);
    trace("card " + id + " enters the field");
    if (!state_.autoread) return;
    ArMessage m{card->message_type, card->message.empty() ? hex_text(card->snr) : card->message};
    // Longer messages are cut to 255 bytes, which a long --message can reach.
    if (m.data.size() > 0xFF) m.data.resize(0xFF);
    state_.messages.push_back(std::move(m));
    while (state_.messages.size() > state_.autoread_capacity) state_.messages.pop_front();
}

void Reader::card_leaves(const std::string &id) {
    auto it = std::find(state_.field.begin(), state_.field.end(), id);
    // A card taken out early by remove still has its planned leave pending, which then ends here
    // without effect.
    if (it == state_.field.end()) return;
    state_.field.erase(it);
    if (Card *card = state_.card(id)) power_off(*card);
    if (state_.selected == id) state_.selected.reset();
    trace("card " + id + " leaves the field");
}

// Clears the selection, messages and running command, but leaves the cards in the field list and
// the queued output in place. The extension hooks run last, on a state that is already cleared.
void Reader::reset() {
    state_.selected.reset();
    state_.messages.clear();
    running_.reset();
    state_.files.abandon();
    for (auto &[id, card] : state_.cards) power_off(card); // the field goes off with the reset
    for (auto &hook : reset_hooks_) hook();
}

void Reader::send(uint16_t code, uint8_t bits, const Response &r, Time due) {
    // Errors carry their status byte whatever the setting; only success can go without one.
    bool with_status = r.status != st::Ok || state_.status_byte_on_success;
    std::span<const uint8_t> payload(r.payload);
    // The length field holds at most 65535, the status byte included.
    if (payload.size() > 0xFFFFu - 1) payload = payload.first(0xFFFFu - 1);
    auto frame = encode_reader_frame(code, bits, with_status, r.status, payload);
    trace("-> " + hex(frame));
    // Faults may turn one frame into several chunks or change when they are due. If the last chunk
    // is due at 120 ms and a new one at 100, the new one is moved to 120.
    for (auto &chunk : faults_.apply(code, std::move(frame), due)) {
        // One byte stream: nothing overtakes what was queued before it.
        chunk.due = std::max(chunk.due, last_due_);
        last_due_ = chunk.due;
        output_.push_back(std::move(chunk));
    }
}

} // namespace kox::sim
