// What the system, ISO 15693 and VHL wrappers share: a table row per reader
// command (code and timeout rule), one exchange per call through
// kox_exec_command, a request builder and a bounded reader of the answer.
//
// A wrapper builds its request, runs it, then reads what came back: every
// read is checked against the bytes received, and a read past them turns the
// result into KOX_DRV_FRAME_FORMAT. Outputs are written only once the whole
// answer has been read.
#pragma once

#include "kox_driver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

namespace kox_drv {

// One reader command: its code and its timeout base + per * x, where x is
// the quantity the command's timeout grows with (a length, a capacity).
struct CommandRow {
    uint16_t code;
    uint32_t base_ms;
    uint32_t per_ms;

    constexpr uint8_t group() const { return uint8_t(code >> 8); }
    constexpr uint8_t command() const { return uint8_t(code); }
    constexpr uint32_t timeout(uint32_t x = 0) const { return base_ms + per_ms * x; }
};

// True when the rows are sorted by code without repeats (checked by the
// tables at compile time).
template <size_t N>
constexpr bool rows_sorted(const std::array<CommandRow, N> &rows) {
    for (size_t i = 1; i < N; ++i)
        if (rows[i - 1].code >= rows[i].code) return false;
    return true;
}

// The row of `code`; evaluated at compile time, so a code without a row
// does not compile.
template <size_t N>
consteval const CommandRow &row_of(const std::array<CommandRow, N> &rows, uint16_t code) {
    size_t i = 0;
    while (rows[i].code != code) ++i; // runs past the end for a missing code
    return rows[i];
}

// A heap buffer that reports a failed allocation instead of throwing.
class HeapBuffer {
  public:
    explicit HeapBuffer(size_t size)
        : data_(static_cast<uint8_t *>(std::malloc(size ? size : 1))), size_(size) {}
    ~HeapBuffer() { std::free(data_); }
    HeapBuffer(const HeapBuffer &) = delete;
    HeapBuffer &operator=(const HeapBuffer &) = delete;
    bool ok() const { return data_ != nullptr; }
    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    std::span<uint8_t> span() const { return {data_, size_}; }

  private:
    uint8_t *data_;
    size_t size_;
};

// Appends request bytes into a caller-provided span; too many bytes mark it
// failed (a wrapper sizes its buffer so that this cannot happen).
class Request {
  public:
    explicit Request(std::span<uint8_t> room) : room_(room) {}
    Request &u8(uint8_t v) { return bytes({&v, 1}); }
    Request &flag(uint8_t v) { return u8(v == 1 ? 1 : 0); }
    Request &u16(uint32_t v) {
        uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        return bytes(b);
    }
    Request &bytes(std::span<const uint8_t> b) {
        if (b.size() > room_.size() - used_) {
            failed_ = true;
            return *this;
        }
        if (!b.empty()) std::memcpy(room_.data() + used_, b.data(), b.size());
        used_ += b.size();
        return *this;
    }
    bool failed() const { return failed_; }
    std::span<const uint8_t> bytes() const { return room_.first(used_); }

  private:
    std::span<uint8_t> room_;
    size_t used_ = 0;
    bool failed_ = false;
};

// What one exchange brought back.
struct Reply {
    kox_drv_status status = KOX_DRV_OK;
    std::span<const uint8_t> bytes; // the payload received, within the buffer
    bool overflow = false;          // the payload was longer than the buffer
};

// Runs `row` with `request`, the answer going to `answer` (may be empty).
Reply exchange(int handle, const CommandRow &row, uint32_t timeout,
               std::span<const uint8_t> request, std::span<uint8_t> answer, uint32_t *dev_status);

// Bounded reader over the bytes of a reply. A read past the end marks it
// failed and yields zeros; status() then says KOX_DRV_FRAME_FORMAT.
class Answer {
  public:
    explicit Answer(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint8_t u8() { return take(1) ? bytes_[pos_ - 1] : 0; }
    uint16_t u16() {
        if (!take(2)) return 0;
        return uint16_t(bytes_[pos_ - 2] << 8 | bytes_[pos_ - 1]);
    }
    uint32_t u32() {
        uint32_t hi = u16();
        return hi << 16 | u16();
    }
    // The next n bytes (empty when fewer are left).
    std::span<const uint8_t> take_span(size_t n) {
        if (!take(n)) return {};
        return bytes_.subspan(pos_ - n, n);
    }
    size_t left() const { return bytes_.size() - pos_; }
    bool failed() const { return failed_; }
    kox_drv_status status() const { return failed_ ? KOX_DRV_FRAME_FORMAT : KOX_DRV_OK; }

  private:
    bool take(size_t n) {
        if (failed_ || n > left()) {
            failed_ = true;
            return false;
        }
        pos_ += n;
        return true;
    }
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// A call refused before anything was sent: the device status is 0, as
// kox_exec_command would have left it.
inline kox_drv_status refuse(uint32_t *dev_status,
                             kox_drv_status status = KOX_DRV_INVALID_PARAMETER) {
    if (dev_status) *dev_status = 0;
    return status;
}

inline void copy_out(uint8_t *dest, std::span<const uint8_t> src) {
    if (!src.empty()) std::memcpy(dest, src.data(), src.size());
}

// Commands whose answer is the label's one flags byte (or nothing): runs
// them and stores the byte through `flags` when given.
kox_drv_status exchange_for_flags(int handle, const CommandRow &row, uint32_t timeout,
                                  std::span<const uint8_t> request, uint8_t *flags,
                                  uint32_t *dev_status);

} // namespace kox_drv
