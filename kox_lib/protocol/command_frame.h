// The command frame the layers above the reader protocol layer hand down:
// mode byte, two-byte command code, four-byte command timeout (big-endian),
// then the parameters.
#pragma once

#include "kox_cmd.h"

#include <cstdint>

namespace kox {

struct CommandHeader {
    uint32_t mode;
    uint16_t code;
    uint32_t timeout;
};

// Starts `f` afresh with a command header; the caller appends the
// parameters and tests kox_frame_write_err.
inline void write_command_header(kox_frame *f, uint32_t mode, uint16_t code, uint32_t timeout) {
    kox_frame_write_start(f);
    kox_frame_write_int8(f, mode);
    kox_frame_write_int16(f, code);
    kox_frame_write_int32(f, timeout);
}

// Reads the header at the reader's position, leaving it at the parameters;
// a frame too short for it sets the reader's error flag.
inline CommandHeader read_command_header(kox_frame_reader *r) {
    CommandHeader h;
    h.mode = kox_frame_read_int8(r);
    h.code = static_cast<uint16_t>(kox_frame_read_int16(r));
    h.timeout = kox_frame_read_int32(r);
    return h;
}

static_assert(KOX_CMD_FRAME_HEADER_LEN == 1 + 2 + 4);

} // namespace kox
