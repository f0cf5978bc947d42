// The reader's file store through its five file commands.
#include "model_harness.h"

#include <algorithm>
#include <span>

namespace {

using namespace kox_test;

// `head` followed by `tail`, sized once (GCC's bounds warning misreads an
// insert into a short vector).
std::vector<uint8_t> joined(std::initializer_list<uint8_t> head, std::span<const uint8_t> tail) {
    std::vector<uint8_t> p(head.size() + tail.size());
    // The inner copy returns the position just after `head`, which is where `tail` has to start.
    std::copy(tail.begin(), tail.end(), std::copy(head.begin(), head.end(), p.begin()));
    return p;
}

// The name travels behind a one-byte length, so a test name may have at most 255 bytes.
std::vector<uint8_t> name_param(const std::string &name) {
    return joined({uint8_t(name.size())},
                  {reinterpret_cast<const uint8_t *>(name.data()), name.size()});
}

// The length goes high byte first: 100 bytes with toggle 0 begin with 00 00 64.
std::vector<uint8_t> write_param(uint8_t toggle, const std::vector<uint8_t> &data) {
    return joined({toggle, uint8_t(data.size() >> 8), uint8_t(data.size())}, data);
}

// n bytes counting up from `first` (modulo 256).
std::vector<uint8_t> bytes(size_t n, size_t first = 0) {
    std::vector<uint8_t> v(n);
    // `first` lets a block continue an earlier one: bytes(100) followed by bytes(28, 100) equals
    // bytes(128).
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(first + i);
    return v;
}

// A successful answer normally has no status byte, so a missing status reads as 0 and both forms
// of success compare equal.
uint8_t status_of(const ReaderFrame &f) {
    return f.status.value_or(0);
}

// Each helper sends a complete command frame through exec and reduces the answer to its status or
// data. The open file and the expected toggle live in the reader, so the calls of one test build
// on each other.
struct FileHarness : ModelHarness {
    FileStore &files() { return reader.state().files; }
    uint8_t open(uint16_t code, const std::string &name) {
        return status_of(exec(code, name_param(name)));
    }
    uint8_t write(uint8_t toggle, const std::vector<uint8_t> &data) {
        return status_of(exec(code_named("File.WriteBlock"), write_param(toggle, data)));
    }
    // The data of a read block; fails the test unless the answer is well formed.
    std::vector<uint8_t> read(uint8_t toggle, uint16_t wanted = 126) {
        auto f =
            exec(code_named("File.ReadBlock"), {toggle, uint8_t(wanted >> 8), uint8_t(wanted)});
        EXPECT_EQ(status_of(f), 0);
        if (f.payload.size() < 2) return {};
        // The answer's data follows a two-byte length, high byte first, which must match the bytes
        // that really arrived.
        size_t len = size_t(f.payload[0]) << 8 | f.payload[1];
        EXPECT_EQ(len + 2, f.payload.size());
        return {f.payload.begin() + 2, f.payload.end()};
    }
    uint8_t close(uint8_t keep) { return status_of(exec(code_named("File.Close"), {keep})); }
};

TEST(SimFiles, OpenForWritingAnnouncesTheBlockSize) {
    FileHarness h;
    h.files().block_size = 0x60;
    // Uses exec instead of open(), which would throw away the payload. The block size 0x60 comes
    // back as two bytes, high byte first.
    auto f = h.exec(code_named("File.OpenWrite"), name_param("a.bin"));
    EXPECT_FALSE(f.status);
    EXPECT_EQ(f.payload, (std::vector<uint8_t>{0x00, 0x60}));
}

TEST(SimFiles, WrittenBlocksAreKeptOnlyWhenTheCloseSaysSo) {
    // Only the value 1 keeps the file. With 0 and 2 the close still succeeds, but the 128 written
    // bytes are gone.
    for (uint8_t keep : {0, 1, 2}) {
        FileHarness h;
        ASSERT_EQ(h.open(code_named("File.OpenWrite"), "log"), 0);
        EXPECT_EQ(h.write(0, bytes(100)), 0);
        EXPECT_EQ(h.write(1, bytes(28, 100)), 0);
        EXPECT_EQ(h.close(keep), 0);
        const auto *file = h.files().get("log");
        if (keep == 1) {
            ASSERT_TRUE(file);
            EXPECT_EQ(*file, bytes(128));
        } else {
            EXPECT_FALSE(file) << "keep " << int(keep);
        }
    }
}

TEST(SimFiles, AWriteBlockWithTheLastBitIsAcknowledgedButNotStoredAgain) {
    FileHarness h;
    h.open(code_named("File.OpenWrite"), "f");
    EXPECT_EQ(h.write(0, bytes(10)), 0);
    EXPECT_EQ(h.write(0, bytes(10)), 0) << "a repeat after a lost answer";
    EXPECT_EQ(h.write(1, bytes(5, 10)), 0);
    EXPECT_EQ(h.write(1, bytes(5, 10)), 0);
    // Bit 0 is new again because the last stored block had bit 1. Stored are 10 + 5 + 3 = 18
    // bytes, and the two resent blocks only raise the repeat counter.
    EXPECT_EQ(h.write(0, bytes(3, 15)), 0);
    h.close(1);
    EXPECT_EQ(*h.files().get("f"), bytes(18));
    EXPECT_EQ(h.files().repeated_writes(), 2u);
}

TEST(SimFiles, AReadBlockAskedForWithTheSameBitIsSentAgain) {
    FileHarness h;
    h.files().put("r", bytes(300));
    ASSERT_EQ(h.open(code_named("File.OpenRead"), "r"), 0);
    EXPECT_EQ(h.read(0), bytes(126));
    EXPECT_EQ(h.read(0), bytes(126)) << "sent again";
    EXPECT_EQ(h.read(1), bytes(126, 126));
    // A shorter request moves the position by what was sent: 126 + 126 + 10 = 262, which leaves
    // 300 - 262 = 38 bytes for the next block. The bit has to keep alternating even at the end of
    // the file, or the read would count as a repeat.
    EXPECT_EQ(h.read(0, 10), bytes(10, 252));
    EXPECT_EQ(h.read(1), bytes(38, 262));
    EXPECT_EQ(h.read(0), bytes(0)) << "an empty block ends the file";
    EXPECT_EQ(h.read(1), bytes(0));
    EXPECT_EQ(h.files().repeated_reads(), 1u);
}

TEST(SimFiles, BlocksNeverExceedTheReadersBlockSize) {
    FileHarness h;
    h.files().block_size = 64;
    h.files().put("r", bytes(100));
    h.open(code_named("File.OpenRead"), "r");
    // The helper asks for 126 bytes, and the reader cuts a read down to its block size: 64, then
    // the remaining 36. A write that is too long is refused as a whole instead.
    EXPECT_EQ(h.read(0).size(), 64u);
    EXPECT_EQ(h.read(1).size(), 36u);
    h.open(code_named("File.OpenWrite"), "w");
    EXPECT_EQ(h.write(0, bytes(65)), FileStore::WriteFailed);
    EXPECT_EQ(h.write(0, bytes(64)), 0) << "the refused block was not taken";
}

TEST(SimFiles, FailuresAnswerTheGroupThreeStatuses) {
    struct Case {
        const char *what;
        uint16_t code;
        std::vector<uint8_t> params;
        uint8_t status;
    };
    // No case has a file open, yet the malformed read, write and close do not answer NoFileOpened:
    // the form of the parameters is checked first. In {0, 0, 9, 1} the length says 9 but a single
    // data byte follows.
    const Case cases[] = {
        {"missing file", code_named("File.OpenRead"), name_param("nope"), FileStore::NoSuchFile},
        {"empty name", code_named("File.OpenRead"), name_param(""), FileStore::AccessError},
        {"name shorter than its length",
         code_named("File.OpenWrite"),
         {5, 'a'},
         FileStore::AccessError},
        {"read without a file", code_named("File.ReadBlock"), {0, 0, 126}, FileStore::NoFileOpened},
        {"write without a file",
         code_named("File.WriteBlock"),
         {0, 0, 1, 9},
         FileStore::NoFileOpened},
        {"close without a file", code_named("File.Close"), {1}, FileStore::NoFileOpened},
        {"read block of the wrong form",
         code_named("File.ReadBlock"),
         {0, 0},
         FileStore::ReadFailed},
        {"write block shorter than its length",
         code_named("File.WriteBlock"),
         {0, 0, 9, 1},
         FileStore::WriteFailed},
        {"close of the wrong form", code_named("File.Close"), {}, FileStore::AccessError},
    };
    for (const auto &c : cases) {
        FileHarness h;
        EXPECT_EQ(status_of(h.exec(c.code, c.params)), c.status) << c.what;
    }
}

TEST(SimFiles, TheOtherDirectionIsAnAccessError) {
    FileHarness h;
    h.files().put("r", bytes(10));
    // Opening "w" further down replaces this transfer without a close, and the permitted direction
    // changes with it.
    h.open(code_named("File.OpenRead"), "r");
    EXPECT_EQ(h.write(0, bytes(1)), FileStore::AccessError);
    h.open(code_named("File.OpenWrite"), "w");
    EXPECT_EQ(status_of(h.exec(code_named("File.ReadBlock"), {0, 0, 10})), FileStore::AccessError);
}

TEST(SimFiles, AFullStoreRefusesTheBlockAndKeepsWhatFits) {
    FileHarness h;
    h.files().capacity = 150;
    h.files().put("old", bytes(40));
    h.open(code_named("File.OpenWrite"), "new");
    EXPECT_EQ(h.write(0, bytes(100)), 0);
    // 40 bytes of "old" and 100 of the open file make 140, so 11 more would reach 151 and are
    // refused whole, while 10 more fill the store to exactly 150.
    EXPECT_EQ(h.write(1, bytes(11)), FileStore::NoMemory);
    EXPECT_EQ(h.write(1, bytes(10)), 0) << "the refused block left its bit free";
    h.close(1);
    EXPECT_EQ(h.files().used(), 150u);
    // Rewriting a file does not count its old contents.
    h.open(code_named("File.OpenWrite"), "new");
    // Only "old" counts against the rewrite: 40 + 110 = 150 just fits, although the previous "new"
    // already had 110 bytes.
    EXPECT_EQ(h.write(0, bytes(110)), 0);
}

TEST(SimFiles, ANewOpenOrAResetAbandonsTheTransfer) {
    FileHarness h;
    h.open(code_named("File.OpenWrite"), "a");
    h.write(0, bytes(5));
    h.open(code_named("File.OpenWrite"), "b");
    // This close applies to "b" alone. It keeps "b" as an empty file, since nothing was written to
    // it, and the 5 bytes meant for "a" are lost.
    h.close(1);
    EXPECT_FALSE(h.files().get("a"));
    EXPECT_TRUE(h.files().get("b"));
    h.open(code_named("File.OpenWrite"), "c");
    h.exec(code_named("Sys.Reset"));
    EXPECT_EQ(h.close(1), FileStore::NoFileOpened);
}

TEST(SimFiles, ADroppedAnswerOfAWriteBlockStillStoresItOnce) {
    FileHarness h;
    std::string error;
    auto r = parse_fault_rule("drop,cmd=0x0303", h.reader.handlers(), error);
    ASSERT_TRUE(r) << error;
    h.reader.faults().add(*r);
    h.open(code_named("File.OpenWrite"), "f");
    // Sent without exec, which expects exactly one answer frame. The fault removes the answer
    // after the command has run, so the block is already stored when the host repeats it with the
    // same bit.
    h.send(code_named("File.WriteBlock"), write_param(0, bytes(7)));
    h.run_until(10);
    EXPECT_TRUE(h.frames().empty()) << "the answer was dropped";
    EXPECT_EQ(h.write(0, bytes(7)), 0) << "the resent block is acknowledged";
    h.close(1);
    EXPECT_EQ(*h.files().get("f"), bytes(7));
}

TEST(SimFiles, FaultRulesNameTheFileCommands) {
    // A plain Reader already has the file commands in its handler table, so a rule can name them
    // without further setup.
    Reader reader;
    std::string error;
    auto r = parse_fault_rule("drop,cmd=File.ReadBlock", reader.handlers(), error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->code, code_named("File.ReadBlock"));
}

} // namespace
