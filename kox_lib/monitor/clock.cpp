/*
 * Routes wall and tick reads through one swappable source, initially the system clocks.
 */
#include "monitor/clock.h"

#include "kox_host.h"

#include <ctime>

namespace kox::monitor {
namespace {

int64_t system_wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Widened before multiplying, so a 32-bit time_t cannot overflow.
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

constexpr TimeSource kSystem{system_wall_ms, kox_get_time};
const TimeSource *g_source = &kSystem;

} // namespace

void set_time_source(const TimeSource *source) {
    // Only the pointer is kept, so the source must outlive its use.
    g_source = source ? source : &kSystem;
}

int64_t wall_ms() {
    return g_source->wall_ms();
}
uint32_t tick_ms() {
    return g_source->tick_ms();
}

} // namespace kox::monitor
