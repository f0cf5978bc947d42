// The C library's aligned blocks as alloc.cpp uses them (Linux).
#pragma once

#include <malloc.h>

#include <cstdlib>

namespace kox::system_heap {

// `size` bytes (a multiple of `alignment`) starting on a multiple of it.
inline void *aligned(size_t alignment, size_t size) {
    return std::aligned_alloc(alignment, size);
}
// The bytes usable in a block from aligned().
inline size_t usable_size(void *block) {
    return malloc_usable_size(block);
}
inline void release(void *block) {
    std::free(block);
}

} // namespace kox::system_heap
