#include "io/resync.h"

#include "kox_host.h"
#include "protocol/wire_frame.h"

namespace kox::io {
namespace {

constexpr uint16_t kBreakCode = 0xFFFF;
constexpr size_t kCodeCount = std::size(kBarrierCodes);

// Index into kBarrierCodes of the next barrier: the first one neither open
// nor the code given up on. When every one is open the reader has stayed
// silent through all of them: they count as lost.
size_t next_barrier(Traffic &t) {
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < kCodeCount; ++i)
            if (!(t.open_barriers & (1u << i)) && kBarrierCodes[i] != t.last_code) return i;
        t.open_barriers = 0;
    }
    return 0; // unreachable: at most one code is the one given up on
}

// Sends the barrier kBarrierCodes[i]; it is open from then on.
kox_errcode send_barrier(kox_protocol *line, Traffic &t, size_t i) {
    wire::build_command(&line->send_frm, wire::kControlNormal, kBarrierCodes[i], {});
    if (kox_frame_write_err(&line->send_frm)) return KOX_ERR_OUT_OF_MEMORY;
    const uint16_t given_up = t.last_code;
    kox_errcode rc = kox_send_frame(line);
    t.last_code = given_up; // the barrier is no command of the caller's
    if (rc == KOX_OK) t.open_barriers = uint8_t(t.open_barriers | 1u << i);
    return rc;
}

// Failures after which waiting longer cannot help.
bool line_failed(kox_errcode rc) {
    return rc == KOX_ERR_READ_IO || rc == KOX_ERR_WAIT_IO || rc == KOX_ERR_OUT_OF_MEMORY ||
           rc == KOX_ERR_CLOSED;
}

} // namespace

void note_sent(Traffic &t, std::span<const uint8_t> wire_frame) {
    t.dirty = 1;
    if (wire_frame.size() < 3) return;
    uint16_t code = uint16_t(wire_frame[1] << 8 | wire_frame[2]);
    if (code != kBreakCode) t.last_code = code;
}

kox_errcode resynchronise(kox_protocol *line, Traffic &t) {
    const uint32_t start = kox_get_time();
    uint32_t sent_at = start;
    size_t last = next_barrier(t);
    if (kox_errcode rc = send_barrier(line, t, last); rc != KOX_OK) return rc;
    for (;;) {
        const uint32_t now = kox_get_time();
        const uint32_t spent = now - start;
        if (spent >= kBarrierWait) return KOX_ERR_CMD_TIMEOUT;
        if (now - sent_at >= kBarrierRetry) {
            last = next_barrier(t);
            if (kox_errcode rc = send_barrier(line, t, last); rc != KOX_OK) return rc;
            sent_at = now;
        }
        uint32_t wait = kBarrierRetry - (now - sent_at);
        if (wait > kBarrierWait - spent) wait = kBarrierWait - spent;
        wire::Response r{};
        r.payload = nullptr; // only the code matters
        kox_errcode rc = kox_recv_frame(line, wait, wire::response_checker, &r);
        if (rc == KOX_OK && r.decoded && r.code == kBarrierCodes[last]) break;
        if (line_failed(rc)) return rc;
        // Anything else, a timeout included, is discarded: wait on.
    }
    // Every barrier sent before the last one was answered before it, or lost.
    t.open_barriers = 0;
    t.dirty = 0;
    return KOX_OK;
}

} // namespace kox::io
