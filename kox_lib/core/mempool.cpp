// Memory pool: a doubly linked list of blocks, each a header followed by the
// caller's buffer, released together.
#include "kox_frame.h"

#include "core/alloc.h"

namespace {

constexpr size_t kHeader = sizeof(kox_mempool);
constexpr size_t kMaxBlock = 0x80000000u;

// Smallest power of two holding header + size; 0 when above kMaxBlock.
size_t block_size(size_t size) {
    if (size > kMaxBlock - kHeader) return 0;
    size_t block = 1;
    while (block < size + kHeader) block *= 2;
    return block;
}

kox_mempool *header_of(void *buf) {
    return static_cast<kox_mempool *>(buf) - 1;
}

// Points the neighbours of a block that moved in memory at its new address.
void relink(kox_mempool *block) {
    if (block->newer)
        block->newer->older = block;
    else
        *block->owner = block;
    if (block->older) block->older->newer = block;
}

} // namespace

KOX_API void *kox_mempool_create_buf(kox_mempool **pool, size_t size) {
    if (!pool) return nullptr;
    size_t bytes = block_size(size);
    if (!bytes) return nullptr;
    auto *block = static_cast<kox_mempool *>(kox::mem_alloc_exact(bytes));
    if (!block) return nullptr;
    block->owner = pool;
    block->newer = nullptr;
    block->older = *pool;
    if (*pool) (*pool)->newer = block;
    *pool = block;
    return block + 1;
}

// On failure the old buffer stays valid and in its pool.
KOX_API void *kox_mempool_resize_buf(void *buf, size_t size) {
    if (!buf) return nullptr;
    size_t bytes = block_size(size);
    if (!bytes) return nullptr;
    auto *block = static_cast<kox_mempool *>(kox::mem_realloc_exact(header_of(buf), bytes));
    if (!block) return nullptr;
    relink(block);
    return block + 1;
}

KOX_API void kox_mempool_free(kox_mempool **pool) {
    if (!pool) return;
    while (*pool) {
        kox_mempool *older = (*pool)->older;
        kox::mem_free(*pool);
        *pool = older;
    }
}
