// The host's clocks, one file per platform (system_clock_<platform>.cpp):
// what clock.cpp serves when no test replaced them.
#pragma once

#include <atomic>
#include <cstdint>

namespace kox::host {

// Added to every tick reading (set_tick_offset, advance_ticks).
extern std::atomic<uint32_t> g_tick_offset;

// Wall clock, ms since 1970-01-01 UTC.
int64_t system_wall_ms();
// A cheap reading of the tick, a few ms ahead of kox_get_time() at the same
// moment (see TimeSource::tick_bound_ms); the offset is included.
uint32_t system_tick_bound_ms();

} // namespace kox::host
