// The monitor's text writer: every kind of piece against printf's rendering
// of it, and a line that runs out of memory is dropped whole.
#include "monitor/line_out.h"

#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using kox::monitor::Dec;
using kox::monitor::Dec3;
using kox::monitor::Hex;
using kox::monitor::HexUpper;
using kox::monitor::LineOut;
using kox::monitor::LogBatch;
using kox::monitor::Padded;

class LineOutTest : public ::testing::Test {
  protected:
    // The batch owns its storage, which grows as lines are written, so each test frees it here.
    ~LineOutTest() override { kox::monitor::batch_free(batch); }
    std::string text() const { return std::string(batch.data, batch.len); }
    LogBatch batch{};
};

// The format must take exactly one unsigned long long; narrower values are widened on the way in.
std::string printed(const char *format, unsigned long long v) {
    char text[64];
    snprintf(text, sizeof text, format, v);
    return text;
}

TEST_F(LineOutTest, NumbersAreWrittenAsPrintfWritesThem) {
    // Many values sit where the number of digits changes, such as 0xF and 0x10 or 999 and 1000.
    // Those wider than 16 bits show that HexUpper<4> pads but does not cut: 0x123456 keeps its six
    // digits.
    const uint32_t values[] = {0,          1,          9,          10,         0xF,
                               0x10,       0xAB,       0x999,      0x1000,     0xFFFF,
                               0x10000,    0x123456,   0xFFFFFFF,  0x10000000, 0x7FFFFFFF,
                               0x80000000, 0xDEADBEEF, 0xFFFFFFFF, 999,        1000};
    for (uint32_t v : values) {
        // Drops the previous text but keeps the storage for the next round.
        batch.len = 0;
        LineOut out(batch);
        // Dec3 gets a value below 1000, as it writes three digits: 7 becomes "007".
        out.put(Hex{v}, '|', HexUpper<4>{v}, '|', HexUpper<8>{v}, '|', Dec{v}, '|', Dec3{v % 1000});
        out.finish();
        EXPECT_EQ(text(), printed("%llx", v) + "|" + printed("%04llX", v) + "|" +
                              printed("%08llX", v) + "|" + printed("%llu", v) + "|" +
                              printed("%03llu", v % 1000))
            << v;
    }
    // Covers both sides of the 32-bit limit and the largest 64-bit value.
    const uint64_t wide[] = {0, 7, 42, 999, 1000, 4294967295u, 4294967296u, UINT64_MAX};
    for (uint64_t v : wide) {
        batch.len = 0;
        LineOut out(batch);
        out.put(Dec{v});
        out.finish();
        EXPECT_EQ(text(), printed("%llu", v));
    }
}

TEST_F(LineOutTest, BytesTextsAndBlocksKeepTheirExactLength) {
    struct Row {
        std::vector<uint8_t> bytes;
        const char *hex;
    };
    const Row rows[] = {{{}, ""},
                        {{0x00}, "00"},
                        {{0xAB, 0x0F}, "AB 0F"},
                        {{0x01, 0x23, 0x45, 0x67, 0x89}, "01 23 45 67 89"},
                        {{0xFF, 0xFE, 0xFD}, "FF FE FD"}};
    for (const Row &row : rows) {
        batch.len = 0;
        LineOut out(batch);
        out.put("<").hex_bytes(row.bytes).put(">");
        out.finish();
        EXPECT_EQ(text(), std::string("<") + row.hex + ">");
    }
    char block[16] = "12:34:56";
    batch.len = 0;
    LineOut out(batch);
    // Only the first 8 of the block's 16 bytes belong to the line; the dot must follow them
    // directly, overwriting the padding.
    out.put(Padded<sizeof block>{block, 8}, '.').escaped("a<b & c>d").text("!");
    out.finish();
    EXPECT_EQ(text(), "12:34:56.a&lt;b &amp; c&gt;d!");
}

TEST_F(LineOutTest, ALineWithoutMemoryIsDroppedWholeAndTheNextOneIsWritten) {
    {
        LineOut first(batch);
        first.put("kept\n");
        first.finish();
    }
    // Built before the failure is armed, so that its own allocation does not use it up.
    std::string huge(batch.cap, 'x'); // more than the batch holds: it must grow
    {
        kox_test::FailNthAllocation fail(1);
        LineOut out(batch);
        // The pieces after the failed one are still put; the line is discarded as a whole,
        // including "lost ", which came before the failure.
        out.put("lost ").text(huge).put(Hex{0x1234}, "\n");
        out.finish();
        EXPECT_TRUE(fail.delivered());
    }
    EXPECT_EQ(text(), "kept\n");
    // The same batch must take a new line once memory is available again, directly after the text
    // it kept.
    LineOut next(batch);
    next.put("next ", Dec{7}, "\n");
    next.finish();
    EXPECT_EQ(text(), "kept\nnext 7\n");
}

} // namespace
