/*
 * Checks the memory pool, a doubly linked list of blocks reached through one pointer variable that
 * names the newest block. Creating a buffer links a block in front, resizing may move a block and
 * has to repair its neighbours, and freeing releases them all and sets the variable to null.
 * Failed calls must leave list and contents as they were.
 */
#include "kox_frame.h"

#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Walks the pool from the variable and checks both links of every block.
size_t checked_block_count(kox_mempool **pool) {
    size_t count = 0;
    kox_mempool *newer = nullptr;
    for (kox_mempool *b = *pool; b; newer = b, b = b->older) {
        // Each block stores the address of the pool variable, not of another block, so the
        // variable must stay where it is while the pool has blocks.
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
    kox_mempool_free(&pool);
    EXPECT_EQ(pool, nullptr);
}

TEST(Mempool, BlockIsSmallestPowerOfTwoHoldingHeaderAndBuffer) {
    static_assert(sizeof(kox_mempool) == 3 * sizeof(void *));
    kox_mempool *pool = nullptr;
    // With 8-byte pointers the header takes 24 bytes; 24 + 4 = 28 is rounded up to 32, which
    // leaves 8 usable bytes instead of 4.
    char *buf = static_cast<char *>(kox_mempool_create_buf(&pool, 4));
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(buf, reinterpret_cast<char *>(pool + 1)) << "buffer follows the header";
    // With the sanitizer's allocator the usable size is exact; the request
    // itself is what we can see: writing the whole rounded block is valid.
    std::memset(buf, 0xAB, 32 - sizeof(kox_mempool));
    kox_mempool_free(&pool);
}

TEST(Mempool, ResizingAnyBlockKeepsThePoolWhole) {
    // The position decides which links a moved block must repair: the pool variable for the
    // newest, both neighbours for the middle one, only the newer neighbour for the oldest.
    for (int which = 0; which < 3; ++which) {
        kox_mempool *pool = nullptr;
        void *bufs[3];
        for (int i = 0; i < 3; ++i) {
            bufs[i] = kox_mempool_create_buf(&pool, 8);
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
    // With the header added, the next power of two would be 2^32, which no 32-bit size can hold.
    EXPECT_EQ(kox_mempool_create_buf(&pool, 0x80000000u), nullptr);
    EXPECT_EQ(pool, nullptr);
}
