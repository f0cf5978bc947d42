// What the system, ISO 15693 and VHL wrappers share on top of the common
// wrapper pattern (wrappers/wrapper.h): the command table's row of each
// reader command (code and timeout rule), one exchange per call that also tells whether the
// answer overflowed its buffer, and the pattern's request writer and bounded
// response reader with span-based calls.
//
// A wrapper builds its request, runs it, then reads what came back: every
// read is checked against the bytes received, and a read past them turns the
// result into KOX_DRV_FRAME_FORMAT. Outputs are written only once the whole
// answer has been read.
#pragma once

#include "command_table.h"
#include "kox_driver.h"
#include "wrappers/wrapper.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kox::drv {

// One reader command of the command table (command_table.h): its code and
// its timeout rule, base + per * x, where x is the quantity the rule names
// (a length, a capacity).
struct CommandRow {
    const kox_command_row *row_for;

    constexpr uint16_t code() const { return row_for->code; }
    constexpr uint8_t group() const { return uint8_t(row_for->code >> 8); }
    constexpr uint8_t command() const { return uint8_t(row_for->code); }
    constexpr uint32_t timeout(uint32_t x = 0) const { return kox::commands::timeout_ms(*row_for, x); }
};

// The row of `code`; evaluated at compile time, so a code the command table
// lacks does not compile.
consteval CommandRow row(uint16_t code) {
    return CommandRow{&kox::commands::row_for(code)};
}

// The shared request writer (wrappers/wrapper.h) over a span, with the
// span-based calls these wrappers use. Too many bytes mark it failed (a
// wrapper sizes its buffer so that this cannot happen).
class Request : public RequestWriter {
  public:
    explicit Request(std::span<uint8_t> room) : RequestWriter(room.data(), room.size()) {}
    Request &u8(uint32_t v) {
        RequestWriter::u8(v);
        return *this;
    }
    Request &u16(uint32_t v) {
        RequestWriter::u16(v);
        return *this;
    }
    // A record flag as 1 or 0.
    Request &flag(uint8_t v) { return u8(flag_bit(v, 1)); }
    Request &bytes(std::span<const uint8_t> b) {
        RequestWriter::bytes(b.data(), b.size());
        return *this;
    }
    bool failed() const { return overflow(); }
    std::span<const uint8_t> bytes() const { return {data(), size()}; }
};

// What one exchange brought back.
struct Reply {
    kox_drv_status status = KOX_DRV_OK;
    std::span<const uint8_t> bytes; // the payload received, within the buffer
    bool overflow = false;          // the payload was longer than the buffer
};

// Runs `row` with `request`, the answer going to `answer` (may be empty),
// through the wrappers' one exchange (wrappers/wrapper.h).
Reply exchange(int handle, const CommandRow &row, uint32_t timeout,
               std::span<const uint8_t> request, std::span<uint8_t> answer, uint32_t *dev_status);

// The shared bounded response reader (wrappers/wrapper.h) over a reply's
// bytes. A read past the end fails; status() then says KOX_DRV_FRAME_FORMAT.
class Answer : public ResponseReader {
  public:
    explicit Answer(std::span<const uint8_t> bytes) : ResponseReader(bytes.data(), bytes.size()) {}
    // The next n bytes (empty, and failed, when fewer are left).
    std::span<const uint8_t> take_span(size_t n) {
        const uint8_t *p = take(n);
        return p ? std::span<const uint8_t>(p, n) : std::span<const uint8_t>();
    }
    kox_drv_status status() const { return failed() ? KOX_DRV_FRAME_FORMAT : KOX_DRV_OK; }
};

inline void copy_out(uint8_t *dest, std::span<const uint8_t> src) {
    if (!src.empty()) std::memcpy(dest, src.data(), src.size());
}

// Commands whose answer is the label's one flags byte (or nothing): runs
// them and stores the byte through `flags` when given.
kox_drv_status exchange_for_flags(int handle, const CommandRow &row, uint32_t timeout,
                                  std::span<const uint8_t> request, uint8_t *flags,
                                  uint32_t *dev_status);

} // namespace kox::drv
