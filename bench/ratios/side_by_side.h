// Runs the library and its baseline side by side in one benchmark: batches
// of each take turns, so that both see the same machine, and the counters
// report the cost of each and their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>

namespace kox_ratio {

// Nanoseconds of CPU time this thread has used.
inline uint64_t thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// Nanoseconds of a monotonic wall clock.
inline uint64_t wall_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// Accumulated cost of one side.
struct Side {
    uint64_t cpu_ns = 0, wall_ns = 0, runs = 0;
    double cpu_per_run() const { return runs ? double(cpu_ns) / double(runs) : 0; }
    double wall_per_run() const { return runs ? double(wall_ns) / double(runs) : 0; }
};

// Runs `body` `n` times and charges its time to `side`; false when a run
// failed.
template <typename Body>
bool timed_batch(Side &side, int n, Body body) {
    uint64_t cpu0 = thread_cpu_ns(), wall0 = wall_ns();
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) ok = body();
    side.cpu_ns += thread_cpu_ns() - cpu0;
    side.wall_ns += wall_ns() - wall0;
    side.runs += uint64_t(n);
    return ok;
}

inline double ratio(double a, double b) {
    return b > 0 ? a / b : 0;
}

} // namespace kox_ratio
