/*
 * Plays a scripted reader behind a kox_protocol whose slots are static functions that find their
 * ScriptedTransport through the record's owner pointer. Tests queue arrivals and silences in
 * script_; a receive that finds input_ empty lets await_input move arrivals there and add up the
 * silences as simulated time. The receive slots then take bytes from input_, while sends and
 * flushes go to the journal. Script steps are consumed only by receives, so replies may be queued
 * before or after the command is sent.
 */
#include "support/scripted_transport.h"

#include "core/protocol.h"

#include <algorithm>
#include <cstdio>

namespace kox_test {

// Ties the layer to its test object. The owner is null once a released layer has outlived that
// object, and the slots check for this.
struct ScriptedTransport::Record {
    kox_protocol proto;
    ScriptedTransport *owner;
};

ScriptedTransport::ScriptedTransport(Delivery delivery) {
    auto *r = kox::layer_new<Record>(KOX_PROTOCOL_CUSTOM + 1);
    // A failed allocation leaves layer_ null, which the destructor accepts.
    if (!r) return;
    r->owner = this;
    layer_ = &r->proto;
    layer_->open = open_slot;
    layer_->close = close_slot;
    layer_->send_frame = send_slot;
    layer_->flush = flush_slot;
    layer_->recv_any_frame = recv_any_slot;
    layer_->recv_frame = delivery == Delivery::Stream ? recv_slot : nullptr;
    layer_->get_id = id_slot;
    layer_->destroy = destroy_slot;
}

ScriptedTransport::~ScriptedTransport() {
    if (!layer_) return;
    // The new owner still has to free a released layer, so it is only detached here. If that owner
    // destroyed it earlier, destroy_slot has already cleared layer_.
    if (released_)
        kox::layer_of<Record>(layer_)->owner = nullptr;
    else
        kox_destroy(layer_);
}

kox_protocol *ScriptedTransport::release() {
    released_ = true;
    return layer_;
}

void ScriptedTransport::reply(const Bytes &bytes, kox_errcode result) {
    script_.push_back({{bytes, result}, 0});
}

void ScriptedTransport::set_identity(const std::string &kind, const std::string &id) {
    has_identity_ = true;
    kind_ = kind;
    id_ = id;
}

// Five bytes with sizes {2, 2} and a gap of 10 queue 2 bytes, 10 ms, 2 bytes, 10 ms, 1 byte. Sizes
// beyond the remaining bytes are cut to fit. When the sizes cover everything, the last gap stays
// in the script as a trailing silence.
void ScriptedTransport::reply_in_pieces(const Bytes &bytes, const std::vector<size_t> &sizes,
                                        uint32_t gap_ms) {
    size_t at = 0;
    for (size_t size : sizes) {
        size_t n = std::min(size, bytes.size() - at);
        reply(Bytes(bytes.data() + at, bytes.data() + at + n));
        at += n;
        // A step with zero silence counts as an arrival, so a zero gap must queue nothing.
        if (gap_ms) silence(gap_ms);
    }
    if (at < bytes.size()) reply(Bytes(bytes.data() + at, bytes.data() + bytes.size()));
}

void ScriptedTransport::silence(uint32_t ms) {
    script_.push_back({{}, ms});
}

void ScriptedTransport::preload(const Bytes &bytes) {
    input_.push_back({bytes, KOX_OK});
}

std::vector<Bytes> ScriptedTransport::sent() const {
    std::vector<Bytes> frames;
    for (const Event &e : journal_)
        if (e.kind == Event::Send) frames.push_back(e.bytes);
    return frames;
}

int ScriptedTransport::flushes() const {
    return int(std::count_if(journal_.begin(), journal_.end(),
                             [](const Event &e) { return e.kind == Event::Flush; }));
}

size_t ScriptedTransport::unread_input() const {
    size_t n = 0;
    for (const Arrival &a : input_) n += a.bytes.size();
    return n;
}

ScriptedTransport *ScriptedTransport::owner_of(kox_protocol *p) {
    return kox::layer_of<Record>(p)->owner;
}

kox_errcode ScriptedTransport::open_slot(kox_protocol *p) {
    ScriptedTransport *self = owner_of(p);
    if (!self) return KOX_ERR_INTERNAL;
    ++self->opens_;
    return self->open_result;
}

kox_errcode ScriptedTransport::close_slot(kox_protocol *p) {
    ScriptedTransport *self = owner_of(p);
    if (!self) return KOX_ERR_INTERNAL;
    ++self->closes_;
    return self->close_result;
}

kox_errcode ScriptedTransport::send_slot(kox_protocol *p) {
    ScriptedTransport *self = owner_of(p);
    if (!self) return KOX_ERR_INTERNAL;
    self->journal_.push_back(
        {Event::Send, Bytes(p->send_frm.data, p->send_frm.data + p->send_frm.len)});
    // Runs before the send returns, so a reply queued here is ready for the next receive. It runs
    // even when send_result is an error.
    if (self->on_send) self->on_send(self->journal_.back().bytes);
    return self->send_result;
}

// The kind handed back points into this object's own string, so it must not be used after the
// object is gone or its identity is replaced.
kox_errcode ScriptedTransport::id_slot(kox_protocol *p, const char **kind, kox_frame *id) {
    ScriptedTransport *self = owner_of(p);
    if (!self) return KOX_ERR_INTERNAL;
    if (!self->has_identity_) return KOX_ERR_NOT_IMPLEMENTED;
    *kind = self->kind_.c_str();
    kox_frame_write_start(id);
    kox_frame_write(id, self->id_.c_str(), uint32_t(self->id_.size() + 1));
    return kox_frame_write_err(id) ? KOX_ERR_OUT_OF_MEMORY : KOX_OK;
}

kox_errcode ScriptedTransport::flush_slot(kox_protocol *p) {
    ScriptedTransport *self = owner_of(p);
    if (!self) return KOX_ERR_INTERNAL;
    self->journal_.push_back({Event::Flush, {}});
    // Only input that has already arrived is dropped; scripted steps survive, and a failing flush
    // discards nothing.
    if (self->flush_result == KOX_OK) self->input_.clear();
    return self->flush_result;
}

// With a timeout of 100 and silences of 30 and 80, the first raises elapsed to 30, the second
// exceeds the 70 left, and the receive times out with 10 ms still scripted for the next one.
// Elapsed stays below a finite timeout unless both are 0, so the subtraction cannot wrap.
bool ScriptedTransport::await_input(kox_protocol *p, uint32_t timeout, uint32_t *elapsed) {
    while (input_.empty()) {
        if (script_.empty()) {
            starved_ = true;
            // An infinite wait has no timeout to charge, so it reports the silences passed so far.
            p->recv_time = timeout == KOX_TIMEOUT_INFINITE ? *elapsed : timeout;
            return false;
        }
        Step &step = script_.front();
        if (step.silence_ms == 0) {
            input_.push_back(step.arrival);
            script_.pop_front();
            continue;
        }
        uint32_t left = timeout == KOX_TIMEOUT_INFINITE ? timeout : timeout - *elapsed;
        // A silence exactly as long as the time left also times out; its step is then removed, and
        // the reply behind it goes to the next receive.
        if (timeout != KOX_TIMEOUT_INFINITE && step.silence_ms >= left) {
            step.silence_ms -= left;
            if (step.silence_ms == 0) script_.pop_front();
            p->recv_time = timeout;
            return false;
        }
        *elapsed += step.silence_ms;
        script_.pop_front();
    }
    return true;
}

kox_errcode ScriptedTransport::recv_any_slot(kox_protocol *p, uint32_t timeout) {
    ScriptedTransport *self = owner_of(p);
    if (!self) return KOX_ERR_INTERNAL;
    self->timeouts_.push_back(timeout);
    kox_frame_write_start(&p->recv_frm);
    uint32_t elapsed = 0;
    if (!self->await_input(p, timeout, &elapsed)) return KOX_ERR_TIMEOUT;
    // The packet leaves the queue whatever its result, and its bytes reach the frame even when
    // that result is an error.
    Arrival packet = std::move(self->input_.front());
    self->input_.pop_front();
    kox_frame_write(&p->recv_frm, packet.bytes.data(), uint32_t(packet.bytes.size()));
    p->recv_time = elapsed;
    return kox_frame_write_err(&p->recv_frm) ? KOX_ERR_OUT_OF_MEMORY : packet.result;
}

// Repeats the checker until it returns 0 for a complete frame or a negative value for a malformed
// one; a positive value is the number of bytes still missing. The checker runs before any waiting,
// so bytes already in recv_frm count.
kox_errcode ScriptedTransport::recv_slot(kox_protocol *p, uint32_t timeout,
                                         kox_frame_checker checker, void *context) {
    ScriptedTransport *self = owner_of(p);
    if (!self) return KOX_ERR_INTERNAL;
    self->timeouts_.push_back(timeout);
    uint32_t elapsed = 0;
    for (;;) {
        int need = checker(&p->recv_frm, context);
        if (need <= 0) {
            p->recv_time = elapsed;
            return need == 0 ? KOX_OK : KOX_ERR_PAYLOAD_FORMAT;
        }
        if (!self->await_input(p, timeout, &elapsed)) return KOX_ERR_TIMEOUT;
        Arrival &chunk = self->input_.front();
        size_t n = std::min(size_t(need), chunk.bytes.size());
        kox_frame_write(&p->recv_frm, chunk.bytes.data(), uint32_t(n));
        // If 4 bytes are needed and 10 arrived together, 6 stay queued for the next round or
        // receive.
        chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + long(n));
        kox_errcode result = KOX_OK;
        // The arrival's result counts only once its last byte is taken. An empty arrival gives its
        // result at once, and with KOX_OK the loop just goes on.
        if (chunk.bytes.empty()) {
            result = chunk.result;
            self->input_.pop_front();
        }
        if (kox_frame_write_err(&p->recv_frm)) return KOX_ERR_OUT_OF_MEMORY;
        // Checked before the checker runs again, so a fault on the last chunk wins even if the
        // frame is now complete.
        if (result != KOX_OK) {
            p->recv_time = elapsed;
            return result;
        }
    }
}

kox_errcode ScriptedTransport::destroy_slot(kox_protocol *p) {
    // Clearing layer_ keeps the test object's destructor from touching a freed record.
    if (ScriptedTransport *self = owner_of(p)) {
        self->layer_ = nullptr;
        self->destroyed_ = true;
    }
    return kox::destroy_layer<Record>(p);
}

std::ostream &operator<<(std::ostream &out, const ScriptedTransport::Event &e) {
    if (e.kind == ScriptedTransport::Event::Flush) return out << "flush";
    out << "send";
    for (uint8_t b : e.bytes) {
        // Room for a space, two hex digits and the terminating NUL.
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        out << hex;
    }
    return out;
}

} // namespace kox_test
