#include "host/clock.h"

#include "kox_host.h"
#include "kox_version.h"

#include <atomic>
#include <ctime>

namespace kox::host {
namespace {

std::atomic<uint32_t> g_tick_offset{0};

int64_t system_wall_ms() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Milliseconds added to the coarse clock so that it reads ahead of the
// precise one: two of its ticks (it is advanced at a kernel tick, and a tick
// of a tickless or virtual machine comes late by up to about one more; 6 ms
// with 4 ms ticks was seen), plus the precise clock's rounding to whole ms.
uint32_t coarse_lag_ms() {
    timespec res{};
    if (clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return 1000;
    return 2 * uint32_t(res.tv_sec * 1000 + (res.tv_nsec + 999999) / 1000000) + 1;
}

uint32_t system_tick_bound_ms() {
    static const uint32_t kLag = coarse_lag_ms();
    timespec now{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return kox_get_time();
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms) + kLag + g_tick_offset.load(std::memory_order_relaxed);
}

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

KOX_API uint32_t kox_get_time(void) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms) + kox::host::g_tick_offset.load(std::memory_order_relaxed);
}
