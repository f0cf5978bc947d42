#include "core/alloc.h"
#include "core/alloc_control.h"

#include <atomic>
#include <cstdlib>

namespace kox {
namespace {

std::atomic<uint64_t> g_allocations{0};
// Countdown to the allocation that fails; 0 = none armed, UINT64_MAX = all fail.
std::atomic<uint64_t> g_fail_countdown{0};
std::atomic<bool> g_failure_delivered{false};
std::atomic<alloc_control::FreeObserver> g_free_observer{nullptr};

bool should_fail() {
    uint64_t left = g_fail_countdown.load(std::memory_order_relaxed);
    if (left == 0) return false;
    if (left == UINT64_MAX) {
        g_failure_delivered = true;
        return true;
    }
    if (g_fail_countdown.fetch_sub(1, std::memory_order_relaxed) == 1) {
        g_failure_delivered = true;
        return true;
    }
    return false;
}

void *counted(void *ptr) {
    if (ptr) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return ptr;
}

} // namespace

void *mem_alloc(size_t size) {
    if (should_fail()) return nullptr;
    return counted(std::malloc(size ? size : 1));
}

void *mem_calloc(size_t size) {
    if (should_fail()) return nullptr;
    return counted(std::calloc(1, size ? size : 1));
}

void *mem_realloc(void *ptr, size_t size) {
    if (should_fail()) return nullptr;
    return counted(std::realloc(ptr, size ? size : 1));
}

void mem_free(void *ptr) {
    if (auto observer = g_free_observer.load(std::memory_order_relaxed); observer && ptr)
        observer(ptr);
    std::free(ptr);
}

namespace alloc_control {

uint64_t allocation_count() {
    return g_allocations.load(std::memory_order_relaxed);
}

void fail_nth_allocation(uint64_t n) {
    g_failure_delivered = false;
    g_fail_countdown = n;
}

void fail_all_allocations() {
    g_failure_delivered = false;
    g_fail_countdown = UINT64_MAX;
}

bool failure_delivered() {
    return g_failure_delivered;
}

void set_free_observer(FreeObserver observer) {
    g_free_observer = observer;
}

} // namespace alloc_control
} // namespace kox
