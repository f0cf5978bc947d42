// The library's clocks and their one test seam, so that tests reach day
// changes, the monitors' delay limit and the 32-bit tick wrap without
// waiting.
#pragma once

#include <cstdint>

namespace kox::host {

// Added to every kox_get_time() reading (mod 2^32), so that tests can place
// the clock just before its 32-bit wrap without waiting 49 days.
void set_tick_offset(uint32_t offset);
// Moves the clock on by `ms` at once: simulations that answer a timeout
// without sleeping through it make the time pass this way.
void advance_ticks(uint32_t ms);

// The clocks the monitors read.
struct TimeSource {
    int64_t (*wall_ms)();  // wall clock, ms since 1970-01-01 UTC
    uint32_t (*tick_ms)(); // monotonic millisecond tick count, wraps at 2^32
    // A cheaper reading of the tick, a few ms ahead of tick_ms() at the
    // same moment (behind it only when the kernel's tick comes very late);
    // null: tick_ms.
    uint32_t (*tick_bound_ms)() = nullptr;
};

// Replaces the monitors' clocks for every monitor created or read from now
// on; null restores the system clocks (the tick being kox_get_time()).
void set_time_source(const TimeSource *source);

int64_t wall_ms();
uint32_t tick_ms();
// For deadlines that may be checked a few ms early or, rarely, late: costs
// a fraction of a tick_ms() reading (the kernel's coarse clock plus two of
// its ticks).
uint32_t tick_bound_ms();

} // namespace kox::host
