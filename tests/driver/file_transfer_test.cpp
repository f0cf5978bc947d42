// File transfer over a recording reader: the commands, block by block, and
// what the caller gets back.
#include "driver_fixture.h"

#include "file/transfer.h"

#include <functional>
#include <string>

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::RecordingReader;

// n bytes counting up from `first` (modulo 256).
Bytes bytes(size_t n, size_t first = 0) {
    // A slice of a long run equals a shorter run with a later start, so the cases can name a block
    // by its offset: bytes(50, 250) holds 250 to 255 and then 0 to 43, as bytes(300) does from
    // index 250.
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes name_request(const std::string &name) {
    return concat({{uint8_t(name.size())}, Bytes(name.begin(), name.end())});
}

// The data follows a three-byte header: the toggle, then the length with its high byte first. A
// block of 125 bytes starts with the toggle, 0x00, 0x7D and is 128 bytes long in all.
Bytes write_request(uint8_t toggle, const Bytes &data) {
    return concat({{toggle, uint8_t(data.size() >> 8), uint8_t(data.size())}, data});
}

// The same length field as in a write, but with no toggle in front. An empty block is thus 0x00,
// 0x00, and the driver takes it as the end of the file.
Bytes read_answer(const Bytes &data) {
    return concat({{uint8_t(data.size() >> 8), uint8_t(data.size())}, data});
}

const Bytes kRead126{0x00, 0x00, 0x7E}; // toggle 0, 126 bytes
const Bytes kRead126Toggled{0x01, 0x00, 0x7E};

// What one recorded command must carry. The timeouts grow by 20 per byte: 8 * 20 + 501 = 661 for a
// name of eight characters, 125 * 20 + 500 = 3000 for a full write block, 126 * 20 + 503 = 3023
// for a read block.
struct Expected {
    uint16_t code;
    uint32_t timeout;
    Bytes params;
};

// A reader that announces blocks of 128 bytes when a file is opened for writing.
void answer_open_for_writing(RecordingReader &r, uint16_t block = 128) {
    r.answer({uint8_t(block >> 8), uint8_t(block)});
}

// One scripted conversation. The answers are queued before the calls run, so their order must
// match that of the commands, including retries and the block sent by a close.
struct Case {
    const char *name;
    std::function<void(RecordingReader &)> answers;
    // Runs the calls; answers the status of the last one.
    std::function<kox_drv_status(int handle, uint32_t *dev)> run;
    std::vector<Expected> sent;
    kox_drv_status status;
    // Stays 0 for the cases that succeed. A reader status is expected with 0x0300 added: 0x03
    // becomes 0x0303.
    uint32_t dev = 0;
};

const std::string kName8 = "ABCDEFGH";

const Case kCases[] = {
    {"open for writing sends the name with 661 ms",
     [](RecordingReader &r) { answer_open_for_writing(r); },
     [](int h, uint32_t *dev) { return ftok_open_file(h, kName8.c_str(), 'W', dev); },
     {{0x0301, 661, name_request(kName8)}},
     KOX_DRV_OK},
    {"lower-case w opens for reading",
     [](RecordingReader &r) { r.answer(); },
     [](int h, uint32_t *dev) { return ftok_open_file(h, kName8.c_str(), 'w', dev); },
     {{0x0300, 661, name_request(kName8)}},
     KOX_DRV_OK},
    {"a 129-character name is refused without a command",
     [](RecordingReader &) {},
     [](int h, uint32_t *dev) {
         // The driver refuses this name itself, yet reports it in the form of a reader's refusal,
         // with a device status.
         return ftok_open_file(h, std::string(129, 'n').c_str(), 'W', dev);
     },
     {},
     KOX_DRV_READER_STATUS,
     0x0301},
    {"a 128-character name is sent",
     [](RecordingReader &r) { r.answer(); },
     [](int h, uint32_t *dev) {
         return ftok_open_file(h, std::string(128, 'n').c_str(), 'R', dev);
     },
     {{0x0300, 128 * 20 + 501, name_request(std::string(128, 'n'))}},
     KOX_DRV_OK},
    {"the reader's refusal of an open comes with its device status",
     [](RecordingReader &r) { r.answer_status(0x01); },
     [](int h, uint32_t *dev) { return ftok_open_file(h, "gone", 'R', dev); },
     {{0x0300, 4 * 20 + 501, name_request("gone")}},
     KOX_DRV_READER_STATUS,
     0x0301},
    {"300 bytes: two blocks of 125, the last 50 sent by the close with keep 1",
     [](RecordingReader &r) {
         answer_open_for_writing(r);
         for (int i = 0; i < 4; ++i) r.answer();
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'W', dev);
         Bytes data = bytes(300);
         // 300 bytes split into 125, 125 and 50. The write answers OK although the last 50 bytes
         // are only buffered.
         EXPECT_EQ(ftok_write_file(h, data.data(), 300, dev), KOX_DRV_OK);
         // The state has to be looked at before the close, which sends the remainder. Two blocks
         // flip the toggle from 0 to 1 and back.
         const auto *t = kox::drv::transfer_of(h);
         EXPECT_EQ(t->dirty, 1);
         EXPECT_EQ(t->pending, 50u);
         EXPECT_EQ(t->toggle, 0);
         return ftok_close_file(h, 1, dev);
     },
     {{0x0301, 521, name_request("f")},
      {0x0303, 3000, write_request(0, bytes(125))},
      {0x0303, 3000, write_request(1, bytes(125, 125))},
      {0x0303, 1500, write_request(0, bytes(50, 250))},
      {0x0304, 500, {0x01}}},
     KOX_DRV_OK},
    {"exactly 125 bytes: one block, and the bit keeps alternating into the next write",
     [](RecordingReader &r) {
         answer_open_for_writing(r);
         r.answer();
         r.answer();
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'W', dev);
         Bytes data = bytes(125);
         EXPECT_EQ(ftok_write_file(h, data.data(), 125, dev), KOX_DRV_OK);
         // Nothing is left over, so dirty is 0, but the toggle is not reset at the end of a write:
         // the next one starts with 1.
         EXPECT_EQ(kox::drv::transfer_of(h)->toggle, 1);
         EXPECT_EQ(kox::drv::transfer_of(h)->dirty, 0);
         return ftok_write_file(h, data.data(), 125, dev);
     },
     {{0x0301, 521, name_request("f")},
      {0x0303, 3000, write_request(0, bytes(125))},
      {0x0303, 3000, write_request(1, bytes(125))}},
     KOX_DRV_OK},
    {"a 200-byte file into 400 bytes: 126, 74, then the empty block",
     [](RecordingReader &r) {
         r.answer();
         r.answer(read_answer(bytes(126)));
         r.answer(read_answer(bytes(74, 126)));
         // The 74-byte block is shorter than asked for but does not end the read; the empty block
         // does.
         r.answer(read_answer({}));
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'R', dev);
         Bytes buf(400, 0xEE);
         uint32_t count = 0;
         kox_drv_status s = ftok_read_file(h, buf.data(), &count, 400, dev);
         EXPECT_EQ(count, 200u);
         EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 200), bytes(200));
         EXPECT_EQ(buf[200], 0xEE);
         return s;
     },
     {{0x0300, 521, name_request("f")},
      {0x0302, 3023, kRead126},
      {0x0302, 3023, kRead126Toggled},
      {0x0302, 3023, kRead126}},
     KOX_DRV_OK},
    {"a 200-byte file into 200 bytes: no room after the first block",
     [](RecordingReader &r) {
         r.answer();
         r.answer(read_answer(bytes(126)));
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'R', dev);
         Bytes buf(200);
         uint32_t count = 0;
         kox_drv_status s = ftok_read_file(h, buf.data(), &count, 200, dev);
         // After 126 bytes there is room for 74, less than a full block, so the read stops without
         // asking again. The count tells how much was stored.
         EXPECT_EQ(count, 126u);
         return s;
     },
     {{0x0300, 521, name_request("f")}, {0x0302, 3023, kRead126}},
     KOX_DRV_BUFFER_TOO_SMALL},
    {"a failed read block is asked for again with the same bit",
     [](RecordingReader &r) {
         r.answer();
         r.answer(read_answer(bytes(126)));
         // The toggle changes only after a block has arrived, so the retry carries 1 again and the
         // block after it carries 0. The count ends at 126 + 3 = 129.
         r.answer_status(0x04);
         r.answer(read_answer(bytes(3, 126)));
         r.answer(read_answer({}));
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'R', dev);
         Bytes buf(400);
         uint32_t count = 0;
         kox_drv_status s = ftok_read_file(h, buf.data(), &count, 400, dev);
         EXPECT_EQ(count, 129u);
         return s;
     },
     {{0x0300, 521, name_request("f")},
      {0x0302, 3023, kRead126},
      {0x0302, 3023, kRead126Toggled},
      {0x0302, 3023, kRead126Toggled},
      {0x0302, 3023, kRead126}},
     KOX_DRV_OK},
    {"with max_retries 2 a block failing twice stops the write",
     [](RecordingReader &r) {
         answer_open_for_writing(r);
         // Two attempts in total, not two retries after a first one. The 2 is the budget that
         // opening the file sets.
         r.answer_status(0x03);
         r.answer_status(0x03);
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'W', dev);
         Bytes data = bytes(300);
         return ftok_write_file(h, data.data(), 300, dev);
     },
     {{0x0301, 521, name_request("f")},
      {0x0303, 3000, write_request(0, bytes(125))},
      {0x0303, 3000, write_request(0, bytes(125))}},
     KOX_DRV_READER_STATUS,
     0x0303},
    {"a failed flush makes the close discard the file",
     [](RecordingReader &r) {
         answer_open_for_writing(r);
         // Both failures go to the flush, which then gives up; the last answer belongs to the
         // close.
         r.answer_status(0x06);
         r.answer_status(0x06);
         r.answer();
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'W', dev);
         Bytes data = bytes(10);
         EXPECT_EQ(ftok_write_file(h, data.data(), 10, dev), KOX_DRV_OK);
         // Asked to keep the file, the close still sends 0 after the failed flush. The caller gets
         // the status of the close command itself.
         return ftok_close_file(h, 1, dev);
     },
     {{0x0301, 521, name_request("f")},
      {0x0303, 700, write_request(0, bytes(10))},
      {0x0303, 700, write_request(0, bytes(10))},
      {0x0304, 500, {0x00}}},
     KOX_DRV_OK},
    {"a close with keep 2 sends 0",
     [](RecordingReader &r) {
         r.answer();
         r.answer();
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'R', dev);
         // The keep value is not passed on as it is: 2 goes out as 0. After reading there is
         // nothing to flush, so the close is a single command.
         return ftok_close_file(h, 2, dev);
     },
     {{0x0300, 521, name_request("f")}, {0x0304, 500, {0x00}}},
     KOX_DRV_OK},
    {"a reader announcing 64-byte blocks gets 64-byte blocks",
     [](RecordingReader &r) {
         // A size below 125 is used as announced, while 128 ends up as 125. So 130 bytes become 64
         // + 64 with 2 pending, and a block gets 64 * 20 + 500 = 1780.
         answer_open_for_writing(r, 64);
         r.answer();
         r.answer();
     },
     [](int h, uint32_t *dev) {
         ftok_open_file(h, "f", 'W', dev);
         Bytes data = bytes(130);
         kox_drv_status s = ftok_write_file(h, data.data(), 130, dev);
         EXPECT_EQ(kox::drv::transfer_of(h)->pending, 2u);
         return s;
     },
     {{0x0301, 521, name_request("f")},
      {0x0303, 1780, write_request(0, bytes(64))},
      {0x0303, 1780, write_request(1, bytes(64, 64))}},
     KOX_DRV_OK},
};

class FileTransfer : public ::testing::TestWithParam<Case> {};

TEST_P(FileTransfer, SendsTheseCommands) {
    const Case &c = GetParam();
    RecordingReader r;
    c.answers(r);
    // A value no case expects, so a successful run also has to write its 0.
    uint32_t dev = 0xDD;
    EXPECT_EQ(c.run(r.handle(), &dev), c.status);
    EXPECT_EQ(dev, c.dev);
    // An ASSERT, since the loop below would run past the recorded commands if fewer were sent than
    // expected.
    ASSERT_EQ(r.commands().size(), c.sent.size());
    for (size_t i = 0; i < c.sent.size(); ++i) {
        EXPECT_EQ(r.commands()[i].code, c.sent[i].code) << "command " << i;
        EXPECT_EQ(r.commands()[i].timeout, c.sent[i].timeout) << "command " << i;
        EXPECT_EQ(r.commands()[i].params, c.sent[i].params) << "command " << i;
    }
    EXPECT_EQ(r.io().script_left(), 0u) << "unused answers";
}

// GoogleTest needs these names to be unique and free of spaces and punctuation, so two case texts
// must still differ once stripped: "a close with keep 2 sends 0" becomes aclosewithkeep2sends0.
INSTANTIATE_TEST_SUITE_P(Cases, FileTransfer, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string name;
    for (const char *p = info.param.name; *p; ++p)
        if (isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
});

// The slot is opened twice without a close, so the second open must overwrite what is there: the
// budget goes from 5 back to 2, the block size from 64 to 125.
TEST(FileTransferState, OpeningResetsTheRetryBudgetAndTheBlockSize) {
    RecordingReader r;
    answer_open_for_writing(r, 64);
    ASSERT_EQ(ftok_open_file(r.handle(), "f", 'W', nullptr), KOX_DRV_OK);
    EXPECT_EQ(kox::drv::transfer_of(r.handle())->write_block, 64u);
    EXPECT_EQ(ftok_set_max_retries(r.handle(), 5), KOX_DRV_OK);
    EXPECT_EQ(ftok_get_max_retries(r.handle()), 5u);
    answer_open_for_writing(r);
    ASSERT_EQ(ftok_open_file(r.handle(), "f", 'W', nullptr), KOX_DRV_OK);
    EXPECT_EQ(ftok_get_max_retries(r.handle()), 2u);
    EXPECT_EQ(kox::drv::transfer_of(r.handle())->write_block, 125u);
    EXPECT_EQ(kox::drv::transfer_of(r.handle())->read_block, 126u);
}

TEST(FileTransferState, MalformedReadBlocksAreAFrameFormatErrorAndNothingIsCopied) {
    // The first entry holds all the 127 bytes it announces, yet 126 were asked for: the length is
    // checked against the request, not just against the bytes received.
    const Bytes answers[] = {
        read_answer(bytes(127)),            // longer than asked for (and the buffer)
        concat({{0x00, 0x7E}, bytes(10)}),  // shorter than its length field
        concat({{0x00, 0x05}, bytes(10)}),  // stray bytes after the data
        {0x00},                             // no length field
        concat({{0x00, 0x7F}, bytes(126)}), // length beyond the block asked for
    };
    for (const auto &answer : answers) {
        RecordingReader r;
        r.answer();
        ASSERT_EQ(ftok_open_file(r.handle(), "f", 'R', nullptr), KOX_DRV_OK);
        r.answer(answer);
        Bytes buf(300, 0xEE);
        uint32_t count = 77, dev = 0xDD;
        EXPECT_EQ(ftok_read_file(r.handle(), buf.data(), &count, 300, &dev), KOX_DRV_FRAME_FORMAT)
            << answer.size() << " bytes";
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(dev, 0u);
        EXPECT_EQ(buf, Bytes(300, 0xEE));
        EXPECT_EQ(kox::drv::transfer_of(r.handle())->toggle, 0) << "the block is asked for again";
    }
}

TEST(FileTransferState, HandlesOutsideTheTableAreRefused) {
    for (int h : {-1, 32, 1000, -1000}) {
        uint32_t dev = 0xDD, count = 0;
        uint8_t byte = 0;
        EXPECT_EQ(ftok_open_file(h, "f", 'W', &dev), KOX_DRV_INVALID_HANDLE);
        EXPECT_EQ(dev, 0u);
        EXPECT_EQ(ftok_read_file(h, &byte, &count, 1, &dev), KOX_DRV_INVALID_HANDLE);
        EXPECT_EQ(ftok_write_file(h, &byte, 1, &dev), KOX_DRV_INVALID_HANDLE);
        EXPECT_EQ(ftok_flush(h, &dev), KOX_DRV_INVALID_HANDLE);
        EXPECT_EQ(ftok_close_file(h, 1, &dev), KOX_DRV_INVALID_HANDLE);
        EXPECT_EQ(ftok_set_max_retries(h, 3), KOX_DRV_INVALID_HANDLE);
        EXPECT_EQ(ftok_get_max_retries(h), 0u);
    }
}

// Slot 31 is the last one handed out: the tests above never reach it.
TEST(FileTransferState, ASlotThatNeverOpenedAFileSendsNoBlocks) {
    std::vector<kox_protocol *> fillers;
    std::vector<int> handles;
    // Sessions are opened until handle 30 comes back. This counts on handles being given out in
    // rising order, so that the reader below gets slot 31.
    while (true) {
        kox_protocol *stack = kox_create();
        int h = -1;
        ASSERT_EQ(kox_open_koxlib_session(&h, stack), KOX_DRV_OK);
        fillers.push_back(stack);
        handles.push_back(h);
        if (h == KOX_DRV_MAX_SESSIONS - 2) break;
    }
    {
        RecordingReader r;
        ASSERT_EQ(r.handle(), KOX_DRV_MAX_SESSIONS - 1);
        // Checks the premise: a block buffer left by an earlier open would send the calls below
        // down another path.
        ASSERT_EQ(kox::drv::transfer_of(r.handle())->block_buf, nullptr);
        uint8_t buf[200];
        uint32_t count = 9, dev = 0;
        EXPECT_EQ(ftok_read_file(r.handle(), buf, &count, sizeof buf, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x0305u);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(ftok_write_file(r.handle(), buf, sizeof buf, &dev), KOX_DRV_READER_STATUS);
        EXPECT_EQ(dev, 0x0305u);
        // With nothing to send there is nothing to refuse, so a flush and a write of zero bytes
        // succeed even without a block buffer.
        EXPECT_EQ(ftok_flush(r.handle(), &dev), KOX_DRV_OK);
        EXPECT_EQ(ftok_write_file(r.handle(), buf, 0, &dev), KOX_DRV_OK);
        EXPECT_TRUE(r.commands().empty());
    }
    // The reader's scope has ended by now. Sessions are closed before the stacks they were opened
    // on are destroyed.
    for (int h : handles) kox_close_session(h);
    for (auto *stack : fillers) kox_destroy(stack);
}

TEST(FileTransferState, NullArgumentsAreInvalidParameters) {
    RecordingReader r;
    uint32_t count = 0;
    EXPECT_EQ(ftok_open_file(r.handle(), nullptr, 'W', nullptr), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(ftok_read_file(r.handle(), nullptr, &count, 10, nullptr), KOX_DRV_INVALID_PARAMETER);
    uint8_t byte = 0;
    EXPECT_EQ(ftok_read_file(r.handle(), &byte, nullptr, 1, nullptr), KOX_DRV_INVALID_PARAMETER);
    EXPECT_EQ(ftok_write_file(r.handle(), nullptr, 10, nullptr), KOX_DRV_INVALID_PARAMETER);
    EXPECT_TRUE(r.commands().empty());
}

} // namespace
