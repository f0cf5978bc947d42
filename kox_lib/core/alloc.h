// The single allocation point of the library. Every heap allocation of
// kox_lib goes through these functions so that tests can count allocations
// and make a chosen one fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kox {

void *mem_alloc(size_t size);
void *mem_calloc(size_t size);
void *mem_realloc(void *ptr, size_t size);
void mem_free(void *ptr);

// Blocks of the size asked for, rounded to 16 bytes only, for what no
// command writes to: the memory pools' buffers (names, paths), whose
// blocks follow the pool's own power-of-two rule. The blocks above start
// on a cache line and own whole lines. mem_free releases both kinds.
void *mem_alloc_exact(size_t size);
void *mem_realloc_exact(void *ptr, size_t size);

// Zero-filled object of type T (a plain record), or nullptr.
template <typename T>
T *mem_new() {
    return static_cast<T *>(mem_calloc(sizeof(T)));
}

} // namespace kox
