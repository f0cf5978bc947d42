// Test seam of the allocation point: counts allocations and injects failures.
// Not exported from the shared library; tests link the library's objects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kox::alloc_control {

// Number of successful allocations (alloc, calloc, realloc) since start.
uint64_t allocation_count();
// Makes the n-th allocation from now fail (1 = the next one); 0 disarms.
void fail_nth_allocation(uint64_t n);
// Makes every allocation from now fail until disarmed with fail_nth_allocation(0).
void fail_all_allocations();
// True once an armed failure has been delivered.
bool failure_delivered();
// Bytes reserved by the last successful allocation.
size_t last_block_size();
// Calls `observer` with every block the library frees, just before it is
// freed (nullptr: none). For tests that look at what is left in freed memory.
using FreeObserver = void (*)(void *block);
void set_free_observer(FreeObserver observer);

} // namespace kox::alloc_control
