/*
 * Exercises the growable byte frame and the reader that walks over it. Writes append at the end
 * and enlarge the buffer when needed, while a reader keeps its own cursor and its own error state.
 * Both kinds of error are sticky: a frame recovers when it is started again, and a failed reader
 * refuses further reads. Several tests make an allocation fail on purpose, or append a frame to
 * itself, to pin down what happens to the contents and to the reader when the buffer is lost or
 * moves.
 */
#include "kox_frame.h"

#include "support/alloc_guard.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ties init and deinit to a scope, so a test that leaves early through an ASSERT still releases
// the buffer.
struct Frame {
    kox_frame f;
    Frame() { kox_frame_init(&f); }
    ~Frame() { kox_frame_deinit(&f); }
    // Valid only while the frame is not in error, because then data is null and len holds the
    // error marker instead of a byte count.
    std::vector<uint8_t> bytes() const { return {f.data, f.data + f.len}; }
};

Frame frame_of(std::vector<uint8_t> bytes) {
    Frame frame;
    kox_frame_write(&frame.f, bytes.data(), uint32_t(bytes.size()));
    return frame;
}

} // namespace

TEST(Frame, IntegersAreBigEndianAndReadBack) {
    Frame frame;
    kox_frame_write_int16(&frame.f, 0x1234);
    kox_frame_write_int24(&frame.f, 0x0A0B0C);
    kox_frame_write_int32(&frame.f, 0xDEADBEEF);
    kox_frame_write_int8(&frame.f, 0x1FF);
    EXPECT_EQ(frame.bytes(),
              (std::vector<uint8_t>{0x12, 0x34, 0x0A, 0x0B, 0x0C, 0xDE, 0xAD, 0xBE, 0xEF, 0xFF}));
    kox_frame_reader r;
    kox_frame_reader_start(&r, &frame.f);
    EXPECT_EQ(kox_frame_read_int16(&r), 0x1234u);
    EXPECT_EQ(kox_frame_read_int24(&r), 0x0A0B0Cu);
    EXPECT_EQ(kox_frame_read_int32(&r), 0xDEADBEEFu);
    EXPECT_EQ(kox_frame_read_int8(&r), 0xFFu);
    EXPECT_TRUE(kox_frame_read_eof(&r));
}

TEST(Frame, CapacityDoublesFromOne) {
    Frame frame;
    const uint32_t sizes[] = {1, 1, 3, 4, 0};
    // The lengths after each write are 1, 2, 5, 9 and 9. The third write needs 5 bytes, so the
    // capacity goes from 2 past 4 to 8 in one step; the empty write at the end changes nothing.
    const uint32_t capacities[] = {1, 2, 8, 16, 16};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        kox_frame_write_fill(&frame.f, 0xAA, sizes[i]);
        EXPECT_EQ(frame.f.capacity, capacities[i]) << "after write " << i;
    }
    kox_frame_write_start(&frame.f);
    EXPECT_EQ(frame.f.len, 0u);
    EXPECT_EQ(frame.f.capacity, 16u) << "write_start keeps the buffer";
}

TEST(Frame, ReusedFrameStopsAllocating) {
    Frame frame;
    // The buffer grows to its full size before the counter exists, so that only allocations made
    // by reuse are counted.
    kox_frame_write_fill(&frame.f, 0, 100);
    kox_test::AllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        kox_frame_write_start(&frame.f);
        kox_frame_write_fill(&frame.f, 1, 100);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(Frame, FailedAllocationIsStickyUntilWriteStart) {
    Frame frame = frame_of({1, 2, 3});
    {
        kox_test::FailNthAllocation fail(1);
        // Three bytes sit in a capacity of 4 and ten more need 13, so this write has to allocate
        // and meets the injected failure.
        kox_frame_write_fill(&frame.f, 0, 10);
        EXPECT_TRUE(fail.delivered());
    }
    EXPECT_TRUE(kox_frame_write_err(&frame.f));
    EXPECT_EQ(frame.f.len, KOX_FRAME_ERROR_LEN);
    EXPECT_EQ(frame.f.data, nullptr);
    EXPECT_EQ(kox_frame_write_buf(&frame.f, 1), nullptr) << "later writes fail too";
    kox_frame_reader r;
    kox_frame_reader_start(&r, &frame.f);
    EXPECT_TRUE(kox_frame_read_err(&r)) << "a reader on an error frame starts failed";

    kox_frame_write_start(&frame.f);
    kox_frame_write_int8(&frame.f, 7);
    EXPECT_FALSE(kox_frame_write_err(&frame.f));
    EXPECT_EQ(frame.bytes(), std::vector<uint8_t>{7});
}

TEST(Frame, LengthBeyondTwoGibibytesFailsWithoutWrapping) {
    Frame frame = frame_of({1});
    // In 32-bit arithmetic 1 + 0xFFFFFFFF wraps to 0, which would seem to fit the existing buffer;
    // the length check has to catch it before adding.
    EXPECT_EQ(kox_frame_write_buf(&frame.f, 0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(kox_frame_write_err(&frame.f));
}

TEST(FrameReader, ShortReadSetsErrAndKeepsCursor) {
    Frame frame = frame_of({0x42});
    kox_frame_reader r;
    kox_frame_reader_start(&r, &frame.f);
    EXPECT_EQ(kox_frame_read_int16(&r), 0u);
    EXPECT_TRUE(kox_frame_read_err(&r));
    // The one available byte is not consumed, yet kox_frame_rest gives 0 because a failed reader
    // has nothing more to offer.
    EXPECT_EQ(r.cur, frame.f.data);
    EXPECT_EQ(kox_frame_rest(&r), 0u);
    EXPECT_FALSE(kox_frame_read_eof(&r));
    EXPECT_EQ(kox_frame_read_int8(&r), 0u) << "err is sticky";
}

TEST(FrameReader, ReadVarTakesWhatRemainsUpToMax) {
    struct Case {
        uint32_t max, copied;
        bool eof;
    } cases[] = {{4, 4, false}, {10, 6, true}, {6, 6, true}, {0, 0, false}};
    for (const Case &c : cases) {
        Frame frame = frame_of({1, 2, 3, 4, 5, 6});
        kox_frame_reader r;
        kox_frame_reader_start(&r, &frame.f);
        uint8_t dst[10] = {};
        // A value no case expects, so a call that forgets to store the count is noticed, above all
        // for max 0.
        uint32_t count = 99;
        kox_frame_read_var(&r, dst, c.max, &count);
        EXPECT_EQ(count, c.copied) << "max " << c.max;
        EXPECT_EQ(kox_frame_read_eof(&r), c.eof) << "max " << c.max;
        EXPECT_EQ(dst[0], c.copied ? 1 : 0);
    }
}

TEST(FrameReader, EmptyFrameAcceptsZeroByteReadsOnly) {
    Frame frame;
    kox_frame_reader r;
    kox_frame_reader_start(&r, &frame.f);
    // Null means a failed read, so a read of zero bytes must give a non-null pointer even though
    // this frame has no buffer.
    EXPECT_NE(kox_frame_reader_next(&r, 0), nullptr);
    EXPECT_TRUE(kox_frame_read_eof(&r));
    EXPECT_EQ(kox_frame_read_int8(&r), 0u);
    EXPECT_TRUE(kox_frame_read_err(&r));
}

TEST(FrameReader, CopyingTooManyBytesPutsTargetInError) {
    Frame source = frame_of({1, 2, 3});
    Frame target = frame_of({9});
    kox_frame_reader r;
    kox_frame_reader_start(&r, &source.f);
    kox_frame_read_frm(&r, &target.f, 5);
    EXPECT_TRUE(kox_frame_write_err(&target.f));
    EXPECT_TRUE(kox_frame_read_err(&r));
}

TEST(FrameReader, CopyThatCannotAllocateLeavesBytesUnread) {
    Frame source = frame_of({1, 2, 3});
    Frame target;
    kox_frame_reader r;
    kox_frame_reader_start(&r, &source.f);
    kox_frame_read_int8(&r);
    {
        kox_test::FailNthAllocation fail(1);
        // The target's memory is obtained before the reader moves on. That is why the reader stays
        // without error with 2 and 3 unread, and the same call can simply be repeated below.
        kox_frame_read_frm_rest(&r, &target.f);
    }
    EXPECT_TRUE(kox_frame_write_err(&target.f));
    EXPECT_FALSE(kox_frame_read_err(&r));
    EXPECT_EQ(kox_frame_rest(&r), 2u);

    kox_frame_read_frm_rest(&r, &target.f);
    EXPECT_EQ(target.bytes(), (std::vector<uint8_t>{2, 3}));
    EXPECT_TRUE(kox_frame_read_eof(&r));
}

TEST(FrameReader, WriteFrmAppendsAndReadFrmReplaces) {
    Frame source = frame_of({1, 2, 3, 4});
    Frame target = frame_of({9});
    kox_frame_reader r;
    kox_frame_reader_start(&r, &source.f);
    kox_frame_write_frm(&target.f, &r, 2);
    EXPECT_EQ(target.bytes(), (std::vector<uint8_t>{9, 1, 2}));
    kox_frame_read_frm(&r, &target.f, 1);
    EXPECT_EQ(target.bytes(), std::vector<uint8_t>{3});
    kox_frame_write_frm_rest(&target.f, &r);
    EXPECT_EQ(target.bytes(), (std::vector<uint8_t>{3, 4}));
}

TEST(FrameReader, DiffAndUnreadMeasureFromTheCursor) {
    Frame frame = frame_of({1, 2, 3, 4, 5});
    kox_frame_reader r;
    kox_frame_reader_start(&r, &frame.f);
    kox_frame_reader copy = r;
    kox_frame_skip(&r, 3);
    EXPECT_EQ(kox_frame_read_diff(&r, &copy), 3);
    EXPECT_EQ(kox_frame_read_diff(&copy, &r), -3);

    Frame other = frame_of({1});
    kox_frame_reader elsewhere;
    kox_frame_reader_start(&elsewhere, &other.f);
    // Readers on different frames have no distance between them; the answer is then -1.
    EXPECT_EQ(kox_frame_read_diff(&r, &elsewhere), -1);

    // From offset 3 this goes back to offset 1, where the byte is 2. That read leaves the cursor
    // at 2, so going back 3 more would pass the start.
    kox_frame_unread(&r, 2);
    EXPECT_EQ(kox_frame_read_int8(&r), 2u);
    kox_frame_unread(&r, 3);
    EXPECT_TRUE(kox_frame_read_err(&r)) << "cannot move before the start";
}

TEST(Frame, AppendingBytesOfTheFrameItselfSurvivesTheBufferMoving) {
    // Three bytes fill a capacity of 4: appending them again moves the buffer.
    Frame direct = frame_of({1, 2, 3});
    kox_frame_write(&direct.f, direct.f.data, 3);
    EXPECT_EQ(direct.bytes(), (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));

    Frame through_reader = frame_of({1, 2, 3});
    kox_frame_reader r;
    kox_frame_reader_start(&r, &through_reader.f);
    kox_frame_read_int8(&r);
    kox_frame_write_frm_rest(&through_reader.f, &r);
    EXPECT_EQ(through_reader.bytes(), (std::vector<uint8_t>{1, 2, 3, 2, 3}));
    // The reader's end stays at the length the frame had when reading started: two bytes are left,
    // although the frame now holds five.
    EXPECT_EQ(kox_frame_rest(&r), 2u) << "the reader follows the moved buffer";
    EXPECT_EQ(kox_frame_read_int16(&r), 0x0203u);
    EXPECT_TRUE(kox_frame_read_eof(&r));
}

TEST(Frame, AppendingBytesOfTheFrameItselfActsAsAMove) {
    // The source may reach past the content into the rest of the buffer
    // (bytes an earlier, longer frame left there), overlap the bytes
    // appended, and be short (copied inline) or long; appending it keeps
    // the bytes it had, whether the buffer stays or moves.
    struct Row {
        const char *name;
        // filled is the length of the earlier frame and sets the capacity, len is the content
        // before the append, and src and n give the source range. In the first row bytes 2 to 9
        // are appended at 6 to 13, so they overlap at 6 to 9, and 14 bytes still fit in 16.
        uint32_t filled, len, src, n;
    };
    const Row rows[] = {
        {"short, overlapping, in place", 16, 6, 2, 8},
        {"long, overlapping, in place", 256, 100, 40, 120},
        {"short, apart, in place", 64, 10, 0, 5},
        {"short, past the content, growing", 16, 12, 8, 8},
        {"long, past the content, growing", 128, 100, 20, 100},
    };
    for (const Row &row : rows) {
        std::vector<uint8_t> earlier(row.filled);
        for (uint32_t i = 0; i < row.filled; ++i) earlier[i] = uint8_t(i * 7 + 1);
        Frame frame = frame_of(earlier);
        uint32_t capacity = frame.f.capacity;
        // Empties the frame but keeps its buffer, so the earlier bytes beyond len remain there as
        // a source.
        kox_frame_write_start(&frame.f);
        kox_frame_write(&frame.f, earlier.data(), row.len);
        kox_frame_write(&frame.f, frame.f.data + row.src, row.n);

        std::vector<uint8_t> expected(earlier.begin(), earlier.begin() + row.len);
        expected.insert(expected.end(), earlier.begin() + row.src,
                        earlier.begin() + row.src + row.n);
        EXPECT_EQ(frame.bytes(), expected) << row.name;
        // The buffer may grow only if the sum exceeds the old capacity: 12 + 8 = 20 does not fit
        // in 16, while 100 + 120 = 220 fits in 256.
        EXPECT_EQ(frame.f.capacity > capacity, row.len + row.n > capacity) << row.name;
    }
}
