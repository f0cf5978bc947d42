// The clocks the monitors read, replaceable by tests so that day changes,
// the delay limit and the 32-bit tick wrap can be reached without waiting.
#pragma once

#include <cstdint>

namespace kox::monitor {

struct TimeSource {
    int64_t (*wall_ms)();  // wall clock, ms since 1970-01-01 UTC
    uint32_t (*tick_ms)(); // monotonic millisecond tick count, wraps at 2^32
};

// Replaces the clocks for every monitor created or read from now on; null
// restores the system clocks.
void set_time_source(const TimeSource *source);

int64_t wall_ms();
uint32_t tick_ms();

} // namespace kox::monitor
