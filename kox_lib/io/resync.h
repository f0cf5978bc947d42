// Resynchronising a line after a command was abandoned or broke: what the
// reader still sends for it is read and thrown away until the line has
// been quiet for a guard time, so that it is not taken as the answer of the
// next command. Both transports use it in their flush.
#pragma once

#include "kox_protocol.h"

#include <cstdint>

namespace kox::io {

struct ResyncTimes {
    uint32_t quiet; // ms without a byte that end the drain
    uint32_t limit; // ms the drain may take in all, however busy the line
};

// The guard times for a line with the given inter-byte timeout: quiet for
// 5 inter-byte timeouts (at least 20 ms), at most 10 times that in all.
// With the default 20 ms: 100 ms and 1 s.
constexpr ResyncTimes resync_times(uint32_t interbyte_timeout) {
    uint64_t quiet = uint64_t(interbyte_timeout) * 5;
    if (quiet < 20) quiet = 20;
    if (quiet > UINT32_MAX / 10) quiet = UINT32_MAX / 10;
    return {uint32_t(quiet), uint32_t(quiet * 10)};
}

// Waits at most `ms` for input and discards what came; *came tells whether
// anything did (an empty report counts). A failure ends the drain.
using DiscardInput = kox_errcode (*)(void *line, uint32_t ms, bool *came);

// Discards input until none came for times.quiet ms, or times.limit ms have
// passed. KOX_OK, or the first failure of `discard`.
kox_errcode drain_until_quiet(ResyncTimes times, DiscardInput discard, void *line);

} // namespace kox::io
