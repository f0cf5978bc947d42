// RS232 transport: wire frames as a plain byte stream over a serial port.
// Reads wait for input (serial_line.h) against deadlines on the millisecond
// tick clock.
#include "io/rs232.h"

#include "core/bytes.h"
#include "core/protocol.h"
#include "io/resync.h"
#include "io/serial_line.h"
#include "kox_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

namespace kox::rs232 {
namespace {

void (*g_flush_observer)(long) = nullptr;

Rs232 *rs232_of(kox_protocol *p) {
    return layer_of<Rs232>(p);
}

// Bits one byte takes on the line: start bit, 8 data bits, parity, stop bit.
uint32_t bits_per_byte(char parity) {
    return parity == 'N' ? 10 : 11;
}

uint64_t line_ms(const Rs232 *r, uint64_t bytes) {
    uint64_t bits = bytes * bits_per_byte(r->parity);
    return (bits * 1000 + r->baud_rate - 1) / r->baud_rate;
}

uint64_t line_allowance(const Rs232 *r, uint64_t bytes) {
    return kLineTimeFactor * line_ms(r, bytes) + r->interbyte_timeout;
}

// A time budget counted from `start`; kNoLimit for none.
struct Budget {
    static constexpr uint64_t kNoLimit = UINT64_MAX;
    uint32_t start;
    uint64_t ms;
    uint64_t left(uint32_t now) const {
        if (ms == kNoLimit) return kNoLimit;
        uint32_t used = now - start;
        return used < ms ? ms - used : 0;
    }
};

uint32_t buffered(const Rs232 *r) {
    return r->rx_end - r->rx_start;
}

void drop_buffered(Rs232 *r) {
    r->rx_start = r->rx_end = 0;
}

// Moves buffered bytes to the front of `out`, as many as fit; the count.
uint32_t take_buffered(Rs232 *r, std::span<uint8_t> out) {
    uint32_t n = std::min(buffered(r), uint32_t(out.size()));
    copy_bytes(out.data(), r->rx.data() + r->rx_start, n);
    r->rx_start += n;
    if (r->rx_start == r->rx_end) drop_buffered(r);
    return n;
}

// Reads what the driver holds for the chunk `out`, whose first *got bytes
// are there (the buffer is empty). The rest of a chunk that fits the buffer
// is read through it, so that bytes beyond the chunk stay there for the next
// one; a longer rest is read straight into `out`. *more tells whether the
// read filled all the room it had (the driver may hold more).
kox_errcode fetch(Rs232 *r, serial::Events events, std::span<uint8_t> out, uint32_t *got,
                  bool *more) {
    const std::span<uint8_t> missing = out.subspan(*got);
    const bool through_buffer = missing.size() < kRxBufferSize;
    const std::span<uint8_t> room = through_buffer ? std::span<uint8_t>(r->rx) : missing;
    uint32_t n = 0;
    kox_errcode rc = serial::read_some(r->port, events, room, &n);
    *more = n == room.size();
    if (rc != KOX_OK || n == 0) return rc;
    if (through_buffer) {
        r->rx_end = n;
        *got += take_buffered(r, missing);
    } else {
        *got += n;
    }
    return KOX_OK;
}

// Reads until `out` is full or a wait of at most `budget` ms from `start`
// brings nothing. *more tells whether the driver may hold bytes: then it is
// read before waiting, and afterwards it tells the same for the next call.
// Returns once a read has emptied the driver. *got grows.
kox_errcode read_or_wait(Rs232 *r, std::span<uint8_t> out, uint32_t *got, uint32_t start,
                         uint64_t budget, bool *more) {
    while (*got < out.size()) {
        serial::Events events = 0;
        if (!*more) {
            kox_errcode rc = serial::wait_input(r->port, start, budget, &events);
            if (rc != KOX_OK || !events) return rc;
        }
        uint32_t before = *got;
        kox_errcode rc = fetch(r, events, out, got, more);
        if (rc != KOX_OK) return rc;
        if (*got > before && !*more) return KOX_OK;
    }
    return KOX_OK;
}

// One chunk into `out`: the first byte within `first_timeout` ms, then no
// gap above the inter-byte timeout and at most inter-byte timeout x
// (out.size() - 1) ms for the rest; no wait reaches past `limit`. Bytes
// already buffered, or held by the driver, are taken first; with
// `wait_first` the driver is not read before a wait. *got receives the
// number of bytes read, 0 up to out.size().
kox_errcode read_chunk(Rs232 *r, std::span<uint8_t> out, uint32_t first_timeout,
                       const Budget &limit, bool wait_first, uint32_t *got) {
    const uint32_t want = uint32_t(out.size());
    *got = take_buffered(r, out);
    bool more = !wait_first;
    if (*got == 0) {
        uint32_t start = kox_get_time();
        uint64_t wait = limit.left(start);
        if (first_timeout < wait) wait = first_timeout;
        kox_errcode rc = read_or_wait(r, out.first(1), got, start, wait, &more);
        if (rc != KOX_OK || *got == 0) return rc;
        // The read that brought the first byte may have brought more.
        *got += take_buffered(r, out.subspan(*got));
    }
    const uint32_t rest_start = kox_get_time();
    const uint64_t total = uint64_t(r->interbyte_timeout) * (want - 1);
    while (*got < want) {
        uint32_t now = kox_get_time();
        uint32_t used = now - rest_start;
        if (used >= total) break;
        uint64_t gap = total - used;
        if (gap > r->interbyte_timeout) gap = r->interbyte_timeout;
        if (gap > limit.left(now)) gap = limit.left(now);
        uint32_t before = *got;
        kox_errcode rc = read_or_wait(r, out, got, now, gap, &more);
        if (rc != KOX_OK) return rc;
        if (*got == before) break; // a whole gap went by without a byte
    }
    return KOX_OK;
}

kox_errcode rs232_open(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    io::clear(&r->os_error);
    serial::Port port = serial::open_exclusive(r->port_path.c_str());
    if (port == serial::kNoPort) {
        io::record(&r->os_error, errno, r->port_path.c_str());
        return KOX_ERR_OPEN_IO;
    }
    if (!serial::configure_raw(port, r->baud_rate, r->parity)) {
        io::record(&r->os_error, errno, r->port_path.c_str());
        serial::close_port(port);
        return KOX_ERR_OPEN_IO;
    }
    serial::assert_dtr(port);
    r->port = port;
    r->traffic = {};
    drop_buffered(r);
    return KOX_OK;
}

kox_errcode rs232_close(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    serial::close_port(r->port);
    r->port = serial::kNoPort;
    drop_buffered(r);
    return KOX_OK;
}

// The write may take 10 ms per byte, but never more than the line needs
// for the frame with the margin: a peer that stops reading cannot hold it.
uint64_t send_budget(const Rs232 *r, uint32_t len) {
    uint64_t per_byte = uint64_t(kWriteMsPerByte) * len;
    uint64_t line = line_allowance(r, len);
    return per_byte < line ? per_byte : line;
}

// Throws away what the driver holds now, without waiting.
void discard_waiting(Rs232 *r) {
    uint32_t n = kRxBufferSize;
    while (n == kRxBufferSize && serial::read_some(r->port, 0, r->rx, &n) == KOX_OK) {
    }
    drop_buffered(r);
}

kox_errcode rs232_send_frame(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    // Bytes received before this frame cannot be its answer: a second copy
    // of the last answer, bytes beyond it. One read that finds nothing is
    // all this costs when the line is clean.
    discard_waiting(r);
    io::note_sent(r->traffic, {p->send_frm.data, p->send_frm.len});
    return serial::write_all(r->port, {p->send_frm.data, p->send_frm.len}, kox_get_time(),
                             send_budget(r, p->send_frm.len));
}

// How long a receive with `timeout` may take once `frame_len` bytes of the
// frame are known: the timeout plus the line time of those bytes with the
// margin. A peer that trickles bytes cannot stretch it further.
Budget receive_limit(const Rs232 *r, uint32_t start, uint32_t timeout, uint32_t frame_len) {
    if (timeout == KOX_TIMEOUT_INFINITE) return {start, Budget::kNoLimit};
    return {start, uint64_t(timeout) + line_allowance(r, frame_len)};
}

kox_errcode rs232_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                             void *context) {
    Rs232 *r = rs232_of(p);
    p->recv_time = 0;
    const uint32_t receive_start = kox_get_time();
    bool first = true;
    for (;;) {
        int need = checker(&p->recv_frm, context);
        if (need == 0) return KOX_OK;
        if (need < 0) return KOX_ERR_PAYLOAD_FORMAT;
        uint8_t *room = kox_frame_write_buf(&p->recv_frm, uint32_t(need));
        if (!room) return KOX_ERR_OUT_OF_MEMORY;
        const std::span<uint8_t> chunk{room, size_t(need)};
        uint32_t start = kox_get_time();
        uint32_t first_timeout = p->recv_time <= timeout ? timeout - p->recv_time : 0;
        Budget limit = receive_limit(r, receive_start, timeout, p->recv_frm.len);
        uint32_t got = 0;
        // An answer is rarely there the moment a receive begins: wait first.
        kox_errcode rc = read_chunk(r, chunk, first_timeout, limit, first, &got);
        p->recv_time += kox_get_time() - start;
        if (rc != KOX_OK) return rc;
        if (got == 0 && first) {
            p->recv_time = timeout;
            return KOX_ERR_TIMEOUT;
        }
        if (got < uint32_t(need)) return KOX_ERR_FRAMEFORMAT;
        first = false;
    }
}

// Discards what the driver holds, 16 bytes at a time. After traffic since
// the line was last known in step (an abandoned or broken command, a break),
// also resynchronises it with a barrier (io/resync.h), so that no late
// answer is taken for the next command's.
kox_errcode rs232_flush(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    drop_buffered(r);
    uint8_t scratch[kFlushBlock];
    for (;;) {
        uint32_t n = 0;
        (void)serial::read_some(r->port, 0, scratch, &n);
        if (g_flush_observer) g_flush_observer(long(n));
        if (n < sizeof scratch) break;
    }
    if (!r->traffic.dirty) return KOX_OK;
    kox_errcode rc = io::resynchronise(p, r->traffic);
    discard_waiting(r);
    return rc;
}

kox_errcode rs232_get_id(kox_protocol *p, const char **kind, kox_frame *id) {
    const char *path = rs232_of(p)->port_path.c_str();
    kox_frame_write_start(id);
    size_t n = strlen(path);
    auto *out = reinterpret_cast<char *>(kox_frame_write_buf(id, uint32_t(n + 1)));
    if (!out) return KOX_ERR_OUT_OF_MEMORY;
    size_t k = 0;
    for (const char *c = path; *c; ++c) {
        if (*c == '/' || *c == '\\') {
            k = 0;
            continue;
        }
        char ch = *c;
        out[k++] = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
    out[k] = '\0';
    id->len = uint32_t(k + 1);
    *kind = kTransport.name;
    return KOX_OK;
}

} // namespace

void set_flush_observer(void (*observer)(long count)) {
    g_flush_observer = observer;
}

} // namespace kox::rs232

using kox::rs232::Rs232;

KOX_API kox_protocol *kox_create_rs232(const char *port, uint32_t baud_rate, char parity) {
    // A rate of 0 means hang-up to a UART, not a bit rate.
    if (!port || baud_rate == 0 || (parity != 'N' && parity != 'O' && parity != 'E'))
        return nullptr;
    Rs232 *r = kox::layer_new<Rs232>(KOX_PROTOCOL_RS232);
    if (!r) return nullptr;
    kox_protocol *p = &r->proto;
    if (!kox::serial::assign_device_path(r->port_path, port)) {
        kox::destroy_layer<Rs232>(p);
        return nullptr;
    }
    r->baud_rate = baud_rate;
    r->parity = parity;
    p->open = kox::rs232::rs232_open;
    p->close = kox::rs232::rs232_close;
    p->send_frame = kox::rs232::rs232_send_frame;
    p->recv_frame = kox::rs232::rs232_recv_frame;
    p->flush = kox::rs232::rs232_flush;
    p->get_id = kox::rs232::rs232_get_id;
    return p;
}

KOX_API kox_errcode kox_set_rs232_interbyte_timeout(kox_protocol *p, uint32_t timeout_ms) {
    Rs232 *r = kox::rs232::rs232_of_stack(p);
    if (!r) return KOX_ERR_INVALID_API_CALL;
    r->interbyte_timeout = timeout_ms;
    return KOX_OK;
}
