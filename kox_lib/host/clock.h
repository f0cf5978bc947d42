// Test seam of the millisecond tick clock.
#pragma once

#include <cstdint>

namespace kox::host {

// Added to every kox_get_time() reading (mod 2^32), so that tests can place
// the clock just before its 32-bit wrap without waiting 49 days.
void set_tick_offset(uint32_t offset);
// Moves the clock on by `ms` at once: simulations that answer a timeout
// without sleeping through it make the time pass this way.
void advance_ticks(uint32_t ms);

} // namespace kox::host
