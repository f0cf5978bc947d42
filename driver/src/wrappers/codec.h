// The wrappers' one request writer and one response reader. Both record a
// failure instead of returning it: a request or an answer is written or read
// whole, then tested once.
#pragma once

#include "kox_driver.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kox::drv {

// Writes a request into a caller-owned buffer; writing beyond it sets the
// overflow flag instead (test once: overflow()).
class RequestWriter {
  public:
    RequestWriter(uint8_t *buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
    explicit RequestWriter(std::span<uint8_t> room) : RequestWriter(room.data(), room.size()) {}
    template <size_t N>
    explicit RequestWriter(uint8_t (&buffer)[N]) : RequestWriter(buffer, N) {}

    RequestWriter &u8(uint32_t v);
    RequestWriter &u16(uint32_t v);                               // big-endian, low 16 bits
    RequestWriter &u32(uint32_t v);                               // big-endian
    RequestWriter &raw16(uint16_t v);                             // host memory order
    RequestWriter &flag(uint8_t v) { return u8(v == 1 ? 1 : 0); } // a record flag as 1 or 0
    RequestWriter &bytes(const void *data, size_t n);
    RequestWriter &bytes(std::span<const uint8_t> b) { return bytes(b.data(), b.size()); }
    RequestWriter &zeros(size_t n);

    bool overflow() const { return overflow_; }
    const uint8_t *data() const { return buf_; }
    uint32_t size() const { return uint32_t(len_); }
    std::span<const uint8_t> written() const { return {buf_, len_}; }

  private:
    uint8_t *room(size_t n);
    uint8_t *buf_;
    size_t cap_;
    size_t len_ = 0;
    bool overflow_ = false;
};

// Reads a response from the `received` bytes of a buffer. A read beyond them
// fails (and every later one): it yields zeros and sets failed().
class ResponseReader {
  public:
    ResponseReader(const uint8_t *data, size_t received) : data_(data), len_(received) {}
    explicit ResponseReader(std::span<const uint8_t> received)
        : ResponseReader(received.data(), received.size()) {}

    uint8_t u8();
    uint16_t u16();   // big-endian
    uint32_t u32();   // big-endian
    uint16_t raw16(); // host memory order
    // The next n bytes, or null (failed) when fewer are left.
    const uint8_t *take(size_t n);
    // The same as a span (empty when failed).
    std::span<const uint8_t> take_span(size_t n) {
        const uint8_t *p = take(n);
        return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
    }
    // Copies the next n bytes to `out` (nothing on failure).
    bool copy(void *out, size_t n);

    size_t position() const { return pos_; }
    size_t left() const { return failed_ ? 0 : len_ - pos_; }
    bool failed() const { return failed_; }
    // KOX_DRV_FRAME_FORMAT once a read went beyond the answer.
    kox_drv_status status() const { return failed_ ? KOX_DRV_FRAME_FORMAT : KOX_DRV_OK; }

  private:
    const uint8_t *data_;
    size_t len_;
    size_t pos_ = 0;
    bool failed_ = false;
};

} // namespace kox::drv
