#include "core/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

constexpr uint32_t kGuard = 16;

// Every length around the inline limit, each word size and the call of the
// C library, at every offset within a word: the bytes copied are exactly
// the source's, and nothing around the target is touched.
TEST(Bytes, CopyWritesExactlyTheBytesAsked) {
    std::vector<uint8_t> src(kox::kInlineCopyMax + 2 * kGuard + 8);
    std::iota(src.begin(), src.end(), uint8_t{1});
    for (uint32_t n = 0; n <= kox::kInlineCopyMax + 8; ++n) {
        for (uint32_t offset = 0; offset < 8; ++offset) {
            std::vector<uint8_t> dst(n + 2 * kGuard + 8, 0xEE);
            kox::copy_bytes(dst.data() + kGuard + offset, src.data() + offset, n);
            std::vector<uint8_t> expected(dst.size(), 0xEE);
            std::memcpy(expected.data() + kGuard + offset, src.data() + offset, n);
            ASSERT_EQ(dst, expected) << "n " << n << ", offset " << offset;
        }
    }
}

// Overlapping moves in both directions keep the bytes the source had.
TEST(Bytes, MoveBetweenOverlappingRangesKeepsTheSource) {
    for (uint32_t n : {3u, 8u, 41u, kox::kInlineCopyMax + 36}) {
        for (int shift : {-5, -1, 1, 5}) {
            std::vector<uint8_t> buf(n + 2 * kGuard);
            std::iota(buf.begin(), buf.end(), uint8_t{1});
            std::vector<uint8_t> expected = buf;
            std::memmove(expected.data() + kGuard + shift, expected.data() + kGuard, n);
            kox::move_bytes(buf.data() + kGuard + shift, buf.data() + kGuard, n);
            ASSERT_EQ(buf, expected) << "n " << n << ", shift " << shift;
        }
    }
}

} // namespace
