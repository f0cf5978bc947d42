// The Linux clocks: CLOCK_MONOTONIC for the tick, its coarse variant for the
// cheap bound, CLOCK_REALTIME for the wall clock.
#include "host/system_clock.h"

#include "kox_host.h"

#include <ctime>

namespace kox::host {
namespace {

// Milliseconds added to the coarse clock so that it reads ahead of the
// precise one: two of its ticks (it is advanced at a kernel tick, and a tick
// of a tickless or virtual machine comes late by up to about one more; 6 ms
// with 4 ms ticks was seen), plus the precise clock's rounding to whole ms.
uint32_t coarse_lag_ms() {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 1000;
    return 2 * uint32_t(res.tv_sec * 1000 + (res.tv_nsec + 999999) / 1000000) + 1;
}

} // namespace

int64_t system_wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t system_tick_bound_ms() {
    static const uint32_t kLag = coarse_lag_ms();
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return kox_get_time();
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms) + kLag + g_tick_offset.load(std::memory_order_relaxed);
}

} // namespace kox::host

KOX_API uint32_t kox_get_time(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms) + kox::host::g_tick_offset.load(std::memory_order_relaxed);
}
