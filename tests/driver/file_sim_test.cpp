// Files written to and read back from the simulated reader's file store:
// in process on a virtual clock, over a pseudo-terminal to kox-sim, and
// over a virtual USB reader; with answers lost on the way.
#include "driver_fixture.h"
#include "file_roundtrip.h"

#include "model/codes.h"
#include "model/faults.h"

namespace {

using namespace kox_drv_test;
namespace sim = kox::sim;

// Sizes around the 125-byte write block: nothing, one byte, one block exactly, one byte more, two
// and three blocks. 64 KiB makes 524 full blocks and a rest of 36 bytes.
const size_t kSizes[] = {0, 1, 125, 126, 250, 375, 64 * 1024};

void add_fault(sim::Reader &reader, const std::string &text) {
    std::string error;
    auto rule = sim::parse_fault_rule(text, reader.handlers(), error);
    // A failed ASSERT leaves this helper and not the test, which would then run on without the
    // fault.
    ASSERT_TRUE(rule) << error;
    reader.faults().add(*rule);
}

// Writes and reads back one file, expecting both byte-identical.
void round_trip(int h, sim::FileStore *store, const std::string &name, const Bytes &data) {
    SCOPED_TRACE(name + ": " + std::to_string(data.size()) + " bytes");
    uint32_t dev = 0;
    ASSERT_EQ(put_file(h, name, data, 1, 1000, &dev), KOX_DRV_OK) << std::hex << dev;
    // store is null when the simulator runs as another process; then the read back is the only
    // check.
    if (store) {
        ASSERT_TRUE(store->get(name));
        EXPECT_EQ(*store->get(name), data);
    }
    Bytes back;
    ASSERT_EQ(get_file(h, name, back, &dev), KOX_DRV_OK) << std::hex << dev;
    EXPECT_EQ(back, data);
}

class FileSim : public ::testing::Test {
  protected:
    sim::FileStore &store() { return s.reader.state().files; }
    SimSession s;
};

TEST_F(FileSim, EverySizeRoundTrips) {
    for (size_t n : kSizes)
        round_trip(s.handle(), &store(), "f" + std::to_string(n), file_contents(n, uint32_t(n)));
}

TEST_F(FileSim, LostAnswersOfWriteAndReadBlocksLoseAndDuplicateNothing) {
    Bytes data = file_contents(1000);
    ASSERT_EQ(ftok_open_file(s.handle(), "f", 'W', nullptr), KOX_DRV_OK);
    ASSERT_EQ(ftok_write_file(s.handle(), data.data(), 300, nullptr), KOX_DRV_OK);
    // 50 bytes are waiting from the first write, so the 700 make six blocks. The first loses its
    // answer and is sent again with the same bit; the store counts the repeat and does not append
    // it twice.
    add_fault(s.reader, "drop,cmd=File.WriteBlock,times=1");
    ASSERT_EQ(ftok_write_file(s.handle(), data.data() + 300, 700, nullptr), KOX_DRV_OK);
    ASSERT_EQ(ftok_close_file(s.handle(), 1, nullptr), KOX_DRV_OK);
    EXPECT_EQ(store().repeated_writes(), 1u);
    EXPECT_EQ(*store().get("f"), data);

    ASSERT_EQ(ftok_open_file(s.handle(), "f", 'R', nullptr), KOX_DRV_OK);
    Bytes buf(2000);
    uint32_t count = 0;
    // A buffer of 200 has room for one block of 126 but not for two. This gets the first block in
    // before the fault is set, since that block is not retried inside the driver.
    ASSERT_EQ(ftok_read_file(s.handle(), buf.data(), &count, 200, nullptr),
              KOX_DRV_BUFFER_TOO_SMALL);
    ASSERT_EQ(count, 126u);
    add_fault(s.reader, "drop,cmd=File.ReadBlock,times=2");
    uint32_t rest = 0;
    // Two lost answers need three tries, and the budget is 2 after an open. Setting it before the
    // open would be undone by the open.
    ftok_set_max_retries(s.handle(), 3);
    ASSERT_EQ(ftok_read_file(s.handle(), buf.data() + 126, &rest, 2000 - 126, nullptr), KOX_DRV_OK);
    EXPECT_EQ(count + rest, 1000u);
    buf.resize(1000);
    EXPECT_EQ(buf, data);
    EXPECT_EQ(store().repeated_reads(), 2u);
    EXPECT_EQ(ftok_close_file(s.handle(), 0, nullptr), KOX_DRV_OK);
}

TEST_F(FileSim, A375ByteWriteFollowedByMoreWritesLosesNothing) {
    // Three blocks (bits 0, 1, 0): the next block must carry bit 1, or the
    // reader takes it for a repeat of the third and drops it.
    Bytes data = file_contents(375 + 125 + 375 + 10);
    ASSERT_EQ(ftok_open_file(s.handle(), "f", 'W', nullptr), KOX_DRV_OK);
    ASSERT_EQ(ftok_write_file(s.handle(), data.data(), 375, nullptr), KOX_DRV_OK);
    ASSERT_EQ(ftok_write_file(s.handle(), data.data() + 375, 125, nullptr), KOX_DRV_OK);
    // Three blocks and 10 bytes, which the close sends as the eighth block with bit 1.
    ASSERT_EQ(ftok_write_file(s.handle(), data.data() + 500, 385, nullptr), KOX_DRV_OK);
    ASSERT_EQ(ftok_close_file(s.handle(), 1, nullptr), KOX_DRV_OK);
    EXPECT_EQ(store().repeated_writes(), 0u);
    EXPECT_EQ(*store().get("f"), data);
}

TEST_F(FileSim, AReaderWithSmallerBlocksGetsBlocksItTakes) {
    // Set before the open, because the driver learns the block size from the answer to it. 1000
    // bytes then go down as 25 blocks.
    store().block_size = 40;
    round_trip(s.handle(), &store(), "small", file_contents(1000));
}

TEST_F(FileSim, AFullStoreStopsTheWriteWithNoMemory) {
    store().capacity = 300;
    uint32_t dev = 0;
    // Two blocks make 250 bytes and fit; the third would reach 375, above the 300. The write fails
    // there, and put_file closes with keep 0.
    EXPECT_EQ(put_file(s.handle(), "big", file_contents(1000), 1, 1000, &dev),
              KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x0306u);
    EXPECT_FALSE(store().get("big")) << "closed with keep 0";
    // Exactly at the capacity is still allowed.
    EXPECT_EQ(put_file(s.handle(), "fits", file_contents(300)), KOX_DRV_OK);
}

TEST_F(FileSim, AMissingFileIsNoSuchFile) {
    uint32_t dev = 0;
    EXPECT_EQ(ftok_open_file(s.handle(), "nothing", 'R', &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x0301u);
    char text[KOX_DRV_STATUS_DESC_SIZE];
    info_get_status_desc(int(dev), text);
    EXPECT_STREQ(text, "There is no file of that name!");
}

TEST_F(FileSim, ACloseWithKeep0LeavesNoFile) {
    EXPECT_EQ(put_file(s.handle(), "draft", file_contents(500), 0), KOX_DRV_OK);
    EXPECT_FALSE(store().get("draft"));
    EXPECT_TRUE(store().names().empty());
}

TEST_F(FileSim, ReadingWithoutAnOpenFileIsTheReadersNoFileOpened) {
    // The slot needs an earlier open: one that never opened a file gets the same 0x0305 from the
    // driver itself, without a command to the reader.
    ASSERT_EQ(put_file(s.handle(), "f", file_contents(10)), KOX_DRV_OK);
    uint8_t buf[200];
    uint32_t count = 0, dev = 0;
    EXPECT_EQ(ftok_read_file(s.handle(), buf, &count, sizeof buf, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x0305u);
}

// ---- kox-sim over a pseudo-terminal --------------------------------------

TEST(FileKoxSimSerial, FilesRoundTripWithLostAnswers) {
    // The two faults name their commands in different ways: File.WriteBlock by name, the read
    // block by its code 0x0302.
    KoxSimSerial ksim({"--file", "given=00112233", "--fault", "drop,cmd=File.WriteBlock", "--fault",
                       "drop,cmd=0x0302"});
    ASSERT_TRUE(ksim.started());
    int h = -1;
    ASSERT_EQ(kox_open_serial_session(&h, ksim.port_index(), 11, 0), KOX_DRV_OK);
    Bytes back;
    EXPECT_EQ(get_file(h, "given", back), KOX_DRV_OK) << "its first block is lost once";
    EXPECT_EQ(back, (Bytes{0x00, 0x11, 0x22, 0x33}));
    for (size_t n : kSizes) round_trip(h, nullptr, "s" + std::to_string(n), file_contents(n, 7));
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

// ---- a virtual USB reader ------------------------------------------------

class FileUsb : public HidSimTest {
  protected:
    // The base TearDown has to be called here, as an override replaces it.
    void TearDown() override {
        expect_no_sessions_left();
        HidSimTest::TearDown();
    }
};

TEST_F(FileUsb, FilesRoundTripWithLostAnswers) {
    int dev = hidsim::add_reader(12345678);
    sim::Reader *model = hidsim::model(dev);
    ASSERT_TRUE(model);
    int h = -1;
    ASSERT_EQ(kox_open_hid_session(&h, "12345678"), KOX_DRV_OK);
    for (size_t n : kSizes)
        round_trip(h, &model->state().files, "u" + std::to_string(n), file_contents(n, 9));

    Bytes data = file_contents(375, 3);
    ASSERT_EQ(ftok_open_file(h, "lossy", 'W', nullptr), KOX_DRV_OK);
    // One block goes down and 5 bytes wait. With the next 245 they make two blocks, the first of
    // which loses its answer, and nothing is left for the close to flush.
    ASSERT_EQ(ftok_write_file(h, data.data(), 130, nullptr), KOX_DRV_OK);
    add_fault(*model, "drop,cmd=File.WriteBlock");
    ASSERT_EQ(ftok_write_file(h, data.data() + 130, 245, nullptr), KOX_DRV_OK);
    ASSERT_EQ(ftok_close_file(h, 1, nullptr), KOX_DRV_OK);
    EXPECT_EQ(*model->state().files.get("lossy"), data);

    ASSERT_EQ(ftok_open_file(h, "lossy", 'R', nullptr), KOX_DRV_OK);
    Bytes buf(600);
    uint32_t count = 0, rest = 0;
    ASSERT_EQ(ftok_read_file(h, buf.data(), &count, 200, nullptr), KOX_DRV_BUFFER_TOO_SMALL);
    add_fault(*model, "drop,cmd=File.ReadBlock");
    ASSERT_EQ(ftok_read_file(h, buf.data() + count, &rest, 600 - count, nullptr), KOX_DRV_OK);
    buf.resize(count + rest);
    EXPECT_EQ(buf, data);
    EXPECT_EQ(ftok_close_file(h, 0, nullptr), KOX_DRV_OK);
    // The counts cover the store since it was made, so the round trips before added no repeats.
    EXPECT_EQ(model->state().files.repeated_writes(), 1u);
    EXPECT_EQ(model->state().files.repeated_reads(), 1u);
    EXPECT_EQ(kox_close_session(h), KOX_DRV_OK);
}

} // namespace

namespace {

// The late-block reader: the first File.ReadBlock answer comes after the
// block's 3023 ms timeout, the repeated request is answered at once. The
// late answer is never taken for the repeat's: block 0 arrives once.
TEST_F(FileUsb, LateFirstBlockIsReadOnce) {
    int dev = hidsim::add_reader(12345678);
    sim::Reader *model = hidsim::model(dev);
    Bytes data = file_contents(1000, 5);
    model->state().files.put("late", data);
    add_fault(*model, "late=3300,cmd=File.ReadBlock");
    int h = -1;
    ASSERT_EQ(kox_open_hid_session(&h, "12345678"), KOX_DRV_OK);
    ASSERT_EQ(ftok_open_file(h, "late", 'R', nullptr), KOX_DRV_OK);
    Bytes buf(4096);
    uint32_t count = 0;
    EXPECT_EQ(ftok_read_file(h, buf.data(), &count, uint32_t(buf.size()), nullptr),
              KOX_DRV_TIMEOUT);
    EXPECT_EQ(count, 0u) << "the first block is not retried by the driver";
    ASSERT_EQ(ftok_read_file(h, buf.data(), &count, uint32_t(buf.size()), nullptr), KOX_DRV_OK);
    buf.resize(count);
    EXPECT_EQ(buf, data);
    EXPECT_EQ(ftok_close_file(h, 0, nullptr), KOX_DRV_OK);
    kox_close_session(h);
}

// A closed session's handle takes no data: a write of less than a block
// (which would only be buffered) is refused like every other transfer call.
TEST_F(FileUsb, TransferCallsOnAClosedSessionAreRefused) {
    hidsim::add_reader(12345678);
    int h = -1;
    ASSERT_EQ(kox_open_hid_session(&h, "12345678"), KOX_DRV_OK);
    ASSERT_EQ(ftok_open_file(h, "f", 'W', nullptr), KOX_DRV_OK);
    ASSERT_EQ(kox_close_session(h), KOX_DRV_OK);
    uint8_t byte = 1, buf[200];
    uint32_t count = 0, dev = 0;
    EXPECT_EQ(ftok_write_file(h, &byte, 1, &dev), KOX_DRV_INVALID_HANDLE);
    EXPECT_EQ(ftok_flush(h, &dev), KOX_DRV_INVALID_HANDLE);
    EXPECT_EQ(ftok_read_file(h, buf, &count, sizeof buf, &dev), KOX_DRV_INVALID_HANDLE);
    EXPECT_EQ(ftok_close_file(h, 1, &dev), KOX_DRV_INVALID_HANDLE);
}

} // namespace
