// Ownership of a benchmark's stack: a derived class builds and opens the
// stack in its constructor, setting `stack_` and, once it is opened,
// `ok_`; the stack is destroyed with the object.
#pragma once

#include "kox_lib.h"

namespace kox_bench {

class OwnedStack {
  public:
    ~OwnedStack() {
        if (stack_) kox_destroy(stack_);
    }
    OwnedStack(const OwnedStack &) = delete;
    OwnedStack &operator=(const OwnedStack &) = delete;

    // The opened stack, or nullptr when building or opening it failed.
    kox_protocol *get() const { return ok_ ? stack_ : nullptr; }

  protected:
    OwnedStack() = default;

    kox_protocol *stack_ = nullptr;
    bool ok_ = false;
};

} // namespace kox_bench
