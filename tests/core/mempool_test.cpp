/*
 * Checks the frame memory pool, a doubly linked list of blocks that is reached through one
 * caller-held pointer to the newest block. Each buffer lies directly behind its block's header, so
 * resizing needs only the buffer address and must repair the links if the block moves. Freeing the
 * pool releases its blocks together and sets the caller's pointer to null. The tests walk the list
 * after such changes, read block sizes through the allocation control, and make allocations fail
 * to see that the pool stays as it was.
 */
#include "kox_frame.h"

#include "core/alloc.h"
#include "core/alloc_control.h"
#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Walks the pool from the variable and checks both links of every block.
size_t checked_block_count(kox_mempool **pool) {
    // The variable newer trails one step behind b, so the head must have a null newer link. Each
    // owner must hold the address of the caller's pool variable itself, not the address of a
    // block.
    size_t count = 0;
    kox_mempool *newer = nullptr;
    for (kox_mempool *b = *pool; b; newer = b, b = b->older) {
        EXPECT_EQ(b->owner, pool);
        EXPECT_EQ(b->newer, newer);
        ++count;
    }
    return count;
}

} // namespace

TEST(Mempool, BuffersAreReleasedTogether) {
    kox_mempool *pool = nullptr;
    for (int i = 0; i < 3; ++i) ASSERT_NE(kox_mempool_create_buf(&pool, 10), nullptr);
    EXPECT_EQ(checked_block_count(&pool), 3u);
    kox_mempool_free(&pool);
    EXPECT_EQ(pool, nullptr);
    // A second free finds the variable null and must accept the empty pool.
    kox_mempool_free(&pool);
    EXPECT_EQ(pool, nullptr);
}

TEST(Mempool, BlockIsSmallestPowerOfTwoHoldingHeaderAndBuffer) {
    static_assert(sizeof(kox_mempool) == 3 * sizeof(void *));
    kox_mempool *pool = nullptr;
    char *buf = static_cast<char *>(kox_mempool_create_buf(&pool, 4));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf, reinterpret_cast<char *>(pool + 1)) << "buffer follows the header";
    // Writing the whole block is valid (under the sanitizer's allocator too).
    std::memset(buf, 0xAB, 32 - sizeof(kox_mempool));
    // With 8-byte pointers the header takes 24 bytes: 8 + 24 fills a block of 32 exactly, while 9
    // + 24 = 33 needs 64. In the same way 1000 still fits 1024 and 1001 goes to 2048.
    struct Case {
        size_t request, block;
    } cases[] = {{4, 32}, {8, 32}, {9, 64}, {40, 64}, {41, 128}, {1000, 1024}, {1001, 2048}};
    for (const Case &c : cases) {
        ASSERT_NE(kox_mempool_create_buf(&pool, c.request), nullptr);
        EXPECT_EQ(kox::alloc_control::last_block_size(), c.block) << c.request;
    }
    // Resizing follows the same rule: 100 + 24 = 124 rounds up to 128.
    ASSERT_NE(kox_mempool_resize_buf(kox_mempool_create_buf(&pool, 4), 100), nullptr);
    EXPECT_EQ(kox::alloc_control::last_block_size(), 128u);
    kox_mempool_free(&pool);
}

// What is not a pool's buffer still owns whole cache lines (see core/alloc.h).
TEST(Mempool, OtherBlocksStillOwnWholeCacheLines) {
    void *block = kox::mem_alloc(4);
    ASSERT_NE(block, nullptr);
    // The same 4 bytes requested as a pool buffer would get a block of 32.
    EXPECT_EQ(kox::alloc_control::last_block_size(), 64u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    kox::mem_free(block);
}

TEST(Mempool, ResizingAnyBlockKeepsThePoolWhole) {
    // The three positions have different links to repair: the newest block is pointed to by the
    // pool variable, the middle one has neighbours on both sides, and the oldest ends the list.
    for (int which = 0; which < 3; ++which) {
        kox_mempool *pool = nullptr;
        void *bufs[3];
        for (int i = 0; i < 3; ++i) {
            bufs[i] = kox_mempool_create_buf(&pool, 8);
            // A different letter in each buffer shows whether the resized one kept its own bytes.
            std::memset(bufs[i], 'a' + i, 8);
        }
        // bufs[2] is the newest, bufs[0] the oldest.
        char *grown = static_cast<char *>(kox_mempool_resize_buf(bufs[which], 100000));
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(std::memcmp(grown, std::string(8, char('a' + which)).data(), 8), 0);
        EXPECT_EQ(checked_block_count(&pool), 3u);
        kox_mempool_free(&pool);
    }
}

TEST(Mempool, FailedResizeKeepsOldBufferInItsPool) {
    kox_mempool *pool = nullptr;
    char *buf = static_cast<char *>(kox_mempool_create_buf(&pool, 8));
    // Seven letters and the terminating zero fill the 8 bytes exactly, so the buffer can be
    // compared as a string afterwards.
    std::memcpy(buf, "keep me", 8);
    {
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(kox_mempool_resize_buf(buf, 4096), nullptr);
    }
    EXPECT_STREQ(buf, "keep me");
    EXPECT_EQ(checked_block_count(&pool), 1u);
    kox_mempool_free(&pool);
}

TEST(Mempool, ExhaustedMemoryAndHugeSizesLeaveThePoolUnchanged) {
    kox_mempool *pool = nullptr;
    {
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(kox_mempool_create_buf(&pool, 8), nullptr);
    }
    EXPECT_EQ(pool, nullptr);
    // Adding the header takes this size past 2^31, and the next power of two, 2^32, does not fit
    // in 32 bits.
    EXPECT_EQ(kox_mempool_create_buf(&pool, 0x80000000u), nullptr);
    EXPECT_EQ(pool, nullptr);
}
