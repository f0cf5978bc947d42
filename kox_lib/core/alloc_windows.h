// Aligned blocks on Windows as alloc.cpp uses them. The C runtime's
// _aligned_malloc cannot tell a block's size (msvcrt has no _aligned_msize),
// so each block is preceded by one alignment unit that records it.
#pragma once

#include <malloc.h>

#include <cstddef>

namespace kox::system_heap {

inline constexpr size_t kAlignment = 64;

// `size` bytes (a multiple of `alignment`, a power of two up to kAlignment)
// starting on a multiple of it; every block starts on a kAlignment boundary.
inline void *aligned(size_t alignment, size_t size) {
    if (alignment > kAlignment || size > SIZE_MAX - kAlignment) return nullptr;
    auto *raw = static_cast<unsigned char *>(_aligned_malloc(size + kAlignment, kAlignment));
    if (!raw) return nullptr;
    *reinterpret_cast<size_t *>(raw) = size;
    return raw + kAlignment;
}
// The bytes usable in a block from aligned().
inline size_t usable_size(void *block) {
    return *reinterpret_cast<size_t *>(static_cast<unsigned char *>(block) - kAlignment);
}
inline void release(void *block) {
    if (block) _aligned_free(static_cast<unsigned char *>(block) - kAlignment);
}

} // namespace kox::system_heap
