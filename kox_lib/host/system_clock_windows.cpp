// The Windows clocks: the performance counter for the tick (GetTickCount
// advances in steps of about 16 ms, too coarse for inter-byte timeouts), the
// precise system time for the wall clock.
#include "host/system_clock.h"

#include "kox_host.h"

#include <windows.h>

namespace kox::host {
namespace {

uint64_t counter_frequency() {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f); // never fails from Windows XP on
    return uint64_t(f.QuadPart);
}

uint64_t counter_ms() {
    static const uint64_t kFrequency = counter_frequency();
    LARGE_INTEGER c{};
    QueryPerformanceCounter(&c);
    uint64_t count = uint64_t(c.QuadPart);
    return count / kFrequency * 1000 + count % kFrequency * 1000 / kFrequency;
}

// FILETIME counts 100 ns from 1601-01-01; this many of them lie before 1970.
constexpr uint64_t kUnixEpochIn100ns = 116444736000000000ull;

} // namespace

int64_t system_wall_ms() {
    FILETIME ft{};
    GetSystemTimePreciseAsFileTime(&ft);
    uint64_t t = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return int64_t((t - kUnixEpochIn100ns) / 10000);
}

// The counter is cheap already; a bound equal to the tick is never behind it.
uint32_t system_tick_bound_ms() {
    return kox_get_time();
}

} // namespace kox::host

KOX_API uint32_t kox_get_time(void) {
    return static_cast<uint32_t>(kox::host::counter_ms()) +
           kox::host::g_tick_offset.load(std::memory_order_relaxed);
}
