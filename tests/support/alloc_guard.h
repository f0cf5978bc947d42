// Allocation counting and failure injection for tests.
#pragma once

#include "core/alloc_control.h"

namespace kox_test {

// Counts the library's allocations made during its lifetime.
class AllocationCounter {
  public:
    AllocationCounter() : start_(kox::alloc_control::allocation_count()) {}
    uint64_t count() const { return kox::alloc_control::allocation_count() - start_; }

  private:
    uint64_t start_;
};

// Makes the n-th library allocation from now fail; disarms at scope end.
class FailNthAllocation {
  public:
    explicit FailNthAllocation(uint64_t n) { kox::alloc_control::fail_nth_allocation(n); }
    ~FailNthAllocation() { kox::alloc_control::fail_nth_allocation(0); }
    bool delivered() const { return kox::alloc_control::failure_delivered(); }
};

// Calls `observer` with every block the library frees, until scope end.
class FreeObserver {
  public:
    explicit FreeObserver(kox::alloc_control::FreeObserver observer) {
        kox::alloc_control::set_free_observer(observer);
    }
    ~FreeObserver() { kox::alloc_control::set_free_observer(nullptr); }
    FreeObserver(const FreeObserver &) = delete;
    FreeObserver &operator=(const FreeObserver &) = delete;
};

} // namespace kox_test
