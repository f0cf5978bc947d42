// The command frame the layers above the reader protocol layer hand down:
// mode byte, two-byte command code, four-byte command timeout (big-endian),
// then the parameters.
#pragma once

#include "kox_cmd.h"

#include <cstdint>
#include <span>

namespace kox {

struct CommandHeader {
    uint32_t mode;
    uint16_t code;
    uint32_t timeout;
};

// A whole command: header and parameters.
struct Command : CommandHeader {
    std::span<const uint8_t> params;
};

// Starts `f` afresh with a command header; the caller appends the
// parameters and tests kox_frame_write_err.
inline void write_command_header(kox_frame *f, uint32_t mode, uint16_t code, uint32_t timeout) {
    kox_frame_write_start(f);
    uint8_t *h = kox_frame_write_buf(f, KOX_CMD_FRAME_HEADER_LEN);
    if (!h) return;
    h[0] = static_cast<uint8_t>(mode);
    h[1] = static_cast<uint8_t>(code >> 8);
    h[2] = static_cast<uint8_t>(code);
    h[3] = static_cast<uint8_t>(timeout >> 24);
    h[4] = static_cast<uint8_t>(timeout >> 16);
    h[5] = static_cast<uint8_t>(timeout >> 8);
    h[6] = static_cast<uint8_t>(timeout);
}

// Reads the header at the reader's position, leaving it at the parameters;
// a frame too short for it sets the reader's error flag.
inline CommandHeader read_command_header(kox_frame_reader *r) {
    CommandHeader h{0, 0, 0};
    const uint8_t *b = kox_frame_reader_next(r, KOX_CMD_FRAME_HEADER_LEN);
    if (!b) return h;
    h.mode = b[0];
    h.code = static_cast<uint16_t>(b[1] << 8 | b[2]);
    h.timeout = uint32_t{b[3]} << 24 | uint32_t{b[4]} << 16 | uint32_t{b[5]} << 8 | b[6];
    return h;
}

static_assert(KOX_CMD_FRAME_HEADER_LEN == 1 + 2 + 4);

} // namespace kox
