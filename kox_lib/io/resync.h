// Resynchronising a line after a command was abandoned or broke. A reader
// answers its commands in order, so the transport's flush sends a barrier, a
// harmless command of a code that no answer still on its way can carry, and
// throws away everything the reader sends until the barrier's answer: every
// answer of an earlier command, however late, comes before it. Both
// transports use it in their flush, and drain what waits before each send.
#pragma once

#include "kox_protocol.h"

#include <cstdint>
#include <iterator>
#include <span>

namespace kox::io {

// How long a resynchronisation waits in all for a barrier's answer: the
// longest time a reader may plausibly still be busy with the command that
// was given up on. A barrier whose answer has not come after kBarrierRetry
// is followed by another of a new code (the first answer may have been
// lost); only the answer of the last one sent ends the wait.
constexpr uint32_t kBarrierWait = 3000;
constexpr uint32_t kBarrierRetry = 500;

// Codes a barrier may carry, in order of preference; all of them only read
// (Sys.GetBufferSize, Sys.GetBootStatus, Sys.GetPlatformId, Sys.GetInfo,
// Sys.CfgGetId, Sys.CfgGetDeviceSettingsId).
constexpr uint16_t kBarrierCodes[] = {0x0000, 0x0005, 0x0017, 0x0004, 0x0020, 0x0021};

// What a transport remembers of its traffic to resynchronise the line.
struct Traffic {
    uint8_t dirty = 0;      // a frame was sent since the line was last known in step
    uint8_t open_barriers = 0; // kBarrierCodes sent whose answers may still come (bits)
    uint16_t last_code = 0; // command code of the last frame sent, breaks aside
};
static_assert(std::size(kBarrierCodes) <= 8, "one bit of open_barriers each");

// Records a wire frame about to be sent.
void note_sent(Traffic &t, std::span<const uint8_t> wire_frame);

// Sends barriers through the opened transport `line` (with kox_send_frame
// and kox_recv_frame on it; its send_frm and recv_frm are left undefined)
// and discards every frame until the last barrier's answer. A barrier never
// carries the code of the command given up on, nor that of an earlier
// barrier whose answer may still come. KOX_OK: the line is in step and
// t.dirty is cleared. KOX_ERR_CMD_TIMEOUT: no answer within kBarrierWait
// (the line stays dirty); or the first send or read failure.
kox_errcode resynchronise(kox_protocol *line, Traffic &t);

} // namespace kox::io
