// The library's allocation point: every block starts on a cache line and
// owns the whole lines it touches, so blocks of different stacks never
// share a line.
#include "core/alloc.h"

#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kLine = 64;

// Fails the test unless `ptr` starts a line and owns every line up to
// its `size`-th byte.
void expect_whole_lines(const void *ptr, size_t size) {
    ASSERT_NE(ptr, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ptr) % kLine, 0u);
    size_t lines = (size ? size + kLine - 1 : kLine) / kLine;
    EXPECT_GE(malloc_usable_size(const_cast<void *>(ptr)), lines * kLine) << size;
}

} // namespace

TEST(Alloc, EveryBlockOwnsWholeCacheLines) {
    for (size_t size : {size_t(0), size_t(1), size_t(24), size_t(63), size_t(64), size_t(65),
                        size_t(1000)}) {
        void *a = kox::mem_alloc(size);
        expect_whole_lines(a, size);
        auto *c = static_cast<uint8_t *>(kox::mem_calloc(size));
        expect_whole_lines(c, size);
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(c[i], 0) << "calloc byte " << i;
        kox::mem_free(a);
        kox::mem_free(c);
    }
}

TEST(Alloc, ReallocKeepsTheBytesAndTheAlignment) {
    auto *p = static_cast<uint8_t *>(kox::mem_realloc(nullptr, 10));
    expect_whole_lines(p, 10);
    for (uint8_t i = 0; i < 10; ++i) p[i] = i;
    for (size_t size : {size_t(300), size_t(5)}) {
        p = static_cast<uint8_t *>(kox::mem_realloc(p, size));
        expect_whole_lines(p, size);
        for (uint8_t i = 0; i < 5; ++i) ASSERT_EQ(p[i], i) << "after resizing to " << size;
    }
    {
        kox_test::FailNthAllocation fail(1);
        EXPECT_EQ(kox::mem_realloc(p, 4096), nullptr);
    }
    for (uint8_t i = 0; i < 5; ++i) EXPECT_EQ(p[i], i) << "a failed resize keeps the block";
    kox::mem_free(p);
}

TEST(Alloc, OversizedRequestsFailCleanly) {
    EXPECT_EQ(kox::mem_alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(kox::mem_calloc(SIZE_MAX - 10), nullptr);
}
