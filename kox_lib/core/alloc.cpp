#include "core/alloc.h"
#include "core/alloc_control.h"

#ifdef _WIN32
#include "core/alloc_windows.h"
#else
#include "core/alloc_linux.h"
#endif

#include <algorithm>
#include <atomic>
#include <cstring>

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

// Every block starts on a cache line and fills whole lines, so that no two
// blocks share one. Stacks built one after another on one thread and then
// driven each by a thread of its own would otherwise write to common lines
// on every command and slow each other down.
constexpr size_t kLine = 64;
// Pool buffers (mem_alloc_exact) are only rounded to this.
constexpr size_t kExactAlignment = 16;

size_t rounded_up(size_t size, size_t unit) {
    return (std::max<size_t>(size, 1) + unit - 1) / unit * unit;
}

// A block of `size` bytes rounded up to `unit`, starting on a multiple of it.
void *unit_alloc(size_t size, size_t unit) {
    if (size > SIZE_MAX - unit) return nullptr;
    return system_heap::aligned(unit, rounded_up(size, unit));
}

std::atomic<size_t> g_last_block_size{0};

void *counted(void *ptr, size_t block_size) {
    if (!ptr) return ptr;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    g_last_block_size.store(block_size, std::memory_order_relaxed);
    return ptr;
}

// The block from `unit_alloc` with what `ptr` held, rather than
// std::realloc, which gives no alignment; on failure `ptr` stays as it was.
void *moved_to(void *moved, void *ptr, size_t size) {
    if (moved && ptr) {
        std::memcpy(moved, ptr, std::min(size, system_heap::usable_size(ptr)));
        system_heap::release(ptr);
    }
    return moved;
}

void *allocated(size_t size, size_t unit) {
    if (should_fail()) return nullptr;
    return counted(unit_alloc(size, unit), rounded_up(size, unit));
}

void *reallocated(void *ptr, size_t size, size_t unit) {
    if (should_fail()) return nullptr;
    return counted(moved_to(unit_alloc(size, unit), ptr, size), rounded_up(size, unit));
}

} // namespace

void *mem_alloc(size_t size) {
    return allocated(size, kLine);
}

void *mem_calloc(size_t size) {
    void *ptr = allocated(size, kLine);
    if (ptr) std::memset(ptr, 0, size);
    return ptr;
}

void *mem_realloc(void *ptr, size_t size) {
    return reallocated(ptr, size, kLine);
}

void *mem_alloc_exact(size_t size) {
    return allocated(size, kExactAlignment);
}

void *mem_realloc_exact(void *ptr, size_t size) {
    return reallocated(ptr, size, kExactAlignment);
}

void mem_free(void *ptr) {
    if (auto observer = g_free_observer.load(std::memory_order_relaxed); observer && ptr)
        observer(ptr);
    system_heap::release(ptr);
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

size_t last_block_size() {
    return g_last_block_size.load(std::memory_order_relaxed);
}

void set_free_observer(FreeObserver observer) {
    g_free_observer = observer;
}

} // namespace alloc_control
} // namespace kox
