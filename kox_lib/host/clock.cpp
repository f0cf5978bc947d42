// The clocks behind their test seam; the host's own clocks are in
// system_clock_<platform>.cpp.
#include "host/clock.h"

#include "host/system_clock.h"
#include "kox_host.h"
#include "kox_version.h"

namespace kox::host {

std::atomic<uint32_t> g_tick_offset{0};

namespace {

constexpr TimeSource kSystem{system_wall_ms, kox_get_time, system_tick_bound_ms};
const TimeSource *g_source = &kSystem;

} // namespace

void set_tick_offset(uint32_t offset) {
    g_tick_offset = offset;
}

void advance_ticks(uint32_t ms) {
    g_tick_offset.fetch_add(ms, std::memory_order_relaxed);
}

void set_time_source(const TimeSource *source) {
    g_source = source ? source : &kSystem;
}

int64_t wall_ms() {
    return g_source->wall_ms();
}
uint32_t tick_ms() {
    return g_source->tick_ms();
}
uint32_t tick_bound_ms() {
    const TimeSource *source = g_source;
    return source->tick_bound_ms ? source->tick_bound_ms() : source->tick_ms();
}

} // namespace kox::host

KOX_API const char *kox_get_version(void) {
    return KOX_VERSION_TEXT;
}
