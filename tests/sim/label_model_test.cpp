// ISO 15693 labels of the reader model: inventory, addressing, block
// memory, locks, system information, raw frames and the my-d commands.
#include "model_harness.h"

namespace {

using namespace kox_test;

// The UIDs are written most significant byte first, as the reader commands use them, and differ in
// their last byte. Raw label frames need the reverse order.
const std::vector<uint8_t> kUidA{0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
const std::vector<uint8_t> kUidB{0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02};
const std::vector<uint8_t> kUidC{0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03};

// Adds ISO 15693 labels to the common harness. A label put in with add_label arrives in the field
// when the clock runs, so tests call run_until before their first command and can adjust the label
// in between.
struct LabelHarness : ModelHarness {
    void add_label(const std::string &id, std::vector<uint8_t> uid, uint8_t afi = 0,
                   uint8_t dsfid = 0) {
        Card c;
        c.id = id;
        c.snr = std::move(uid);
        c.iso15693.emplace();
        c.iso15693->afi = afi;
        c.iso15693->dsfid = dsfid;
        c.memory.assign(c.iso15693->memory_size(), 0);
        // Byte i holds i, so with 4-byte blocks, block b starts with the value 4 * b; block 4
        // reads as 16, 17, 18, 19. The size is taken from the label, hence the order of the steps.
        for (size_t i = 0; i < c.memory.size(); ++i) c.memory[i] = uint8_t(i);
        reader.add_card(c);
        reader.present(id, now);
    }
    // Gives the live label inside the reader, so changes take effect at once. The id must belong
    // to a label already added; neither pointer is checked.
    Iso15693Label &label(const std::string &id) { return *reader.state().card(id)->iso15693; }
    // Sets the label that later commands speak to, until the mode is changed or the reader is
    // reset. Mode 1 is addressed and 2 is selected; both need the UID.
    void address(const std::vector<uint8_t> &uid, uint8_t mode = 1) {
        std::vector<uint8_t> p{mode};
        p.insert(p.end(), uid.begin(), uid.end());
        ASSERT_FALSE(exec(code_named("Iso15.SetMode"), p).status);
    }
    // A frame without a status byte counts as success and gives 0.
    uint8_t status(uint16_t code, std::vector<uint8_t> p = {}) {
        return exec(code, std::move(p)).status.value_or(0);
    }
};

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The first parameter is a set of flags: 0x10 says that an AFI byte follows, and 0x02 asks for the
// DSFID after each UID. The answer starts with the more byte and the number of labels.
TEST(SimLabels, InventoryWithAndWithoutAfiAndDsfid) {
    LabelHarness h;
    h.add_label("a", kUidA, 0x07, 0x11);
    h.add_label("b", kUidB, 0x08, 0x22);
    h.run_until(0);
    auto all = h.exec(code_named("Iso15.GetUIDList"), {0x00});
    EXPECT_EQ(all.payload, cat(cat({0, 2}, kUidA), kUidB));
    auto afi = h.exec(code_named("Iso15.GetUIDList"), {0x12, 0x08});
    // Only label b has AFI 0x08, so the list has one entry: its 8 UID bytes and its DSFID 0x22.
    EXPECT_EQ(afi.payload, cat(cat({0, 1}, kUidB), {0x22}));
    auto afi0 = h.exec(code_named("Iso15.GetUIDList"), {0x10, 0x00});
    EXPECT_EQ(afi0.payload[1], 2) << "AFI 0 asks every label";
}

TEST(SimLabels, MoreByteWhenTheListDoesNotFitAndQuietLabelsStayOut) {
    LabelHarness h;
    // With room for two entries and three labels in the field, the more byte becomes 1 and the
    // third label is left out.
    h.reader.state().iso15693.inventory_max = 2;
    h.add_label("a", kUidA);
    h.add_label("b", kUidB);
    h.add_label("c", kUidC);
    h.run_until(0);
    auto first = h.exec(code_named("Iso15.GetUIDList"), {0x00});
    EXPECT_EQ(first.payload, cat(cat({1, 2}, kUidA), kUidB));
    h.address(kUidA);
    EXPECT_EQ(h.status(code_named("Iso15.StayQuiet")), 0);
    h.address(kUidB);
    EXPECT_EQ(h.status(code_named("Iso15.StayQuiet")), 0);
    auto rest = h.exec(code_named("Iso15.GetUIDList"), {0x00});
    // The reader is still in addressed mode for b, but the inventory goes to all awake labels, and
    // c is the one left.
    EXPECT_EQ(rest.payload, cat({0, 1}, kUidC));
    // The mode still names b, so b alone wakes up. The next list has two labels, b and c, while a
    // stays quiet.
    EXPECT_EQ(h.exec(code_named("Iso15.ResetToReady")).payload, std::vector<uint8_t>{0});
    EXPECT_EQ(h.exec(code_named("Iso15.GetUIDList"), {0x00}).payload[1], 2);
}

TEST(SimLabels, UnaddressedCommandsNeedExactlyOneAwakeLabel) {
    LabelHarness h;
    EXPECT_EQ(h.status(code_named("Iso15.GetSystemInformation")), st::Iso15ErrNoTag);
    h.add_label("a", kUidA);
    h.add_label("b", kUidB);
    h.run_until(0);
    // Both labels answer an unaddressed command at the same time.
    EXPECT_EQ(h.status(code_named("Iso15.GetSystemInformation")), st::Iso15ErrCollision);
    h.address(kUidB, 2); // select b
    EXPECT_EQ(h.label("b").state, Iso15693Label::State::Selected);
    auto info = h.exec(code_named("Iso15.GetSystemInformation"));
    ASSERT_FALSE(info.status);
    // The UID starts at index 2, after the response code and the information flags.
    EXPECT_TRUE(std::equal(kUidB.begin(), kUidB.end(), info.payload.begin() + 2));
    // Back to unaddressed mode. The two refused modes that follow leave it in force, so the last
    // command works once a has left and b is alone.
    ASSERT_FALSE(h.exec(code_named("Iso15.SetMode"), {0}).status);
    EXPECT_EQ(h.status(code_named("Iso15.SetMode"), {1}), st::Iso15ErrCmd)
        << "addressed needs a UID";
    EXPECT_EQ(h.status(code_named("Iso15.SetMode"), {3}), st::Iso15ErrParamNotSupported);
    h.reader.remove("a", h.now);
    EXPECT_FALSE(h.exec(code_named("Iso15.GetSystemInformation")).status);
}

// Block counts are sent as one less than the number meant: 4, 2 means blocks 4, 5 and 6. Reads
// give the size of one entry before the data, 5 with the security byte and 4 without it.
TEST(SimLabels, ReadBlocksWithSecurityStatusWriteAndLock) {
    LabelHarness h;
    h.add_label("a", kUidA);
    h.run_until(0);
    auto r = h.exec(code_named("Iso15.ReadBlock"), {4, 2, 1});
    EXPECT_EQ(r.payload, (std::vector<uint8_t>{0, 5, 16, 17, 18, 19, 0, 20, 21, 22, 23, 0, 24, 25,
                                               26, 27, 0}));
    EXPECT_EQ(h.exec(code_named("Iso15.ReadBlock"), {0, 0, 0}).payload,
              (std::vector<uint8_t>{0, 4, 0, 1, 2, 3}));
    EXPECT_EQ(h.exec(code_named("Iso15.WriteBlock"), {5, 0, 4, 0xAA, 0xBB, 0xCC, 0xDD}).payload,
              std::vector<uint8_t>{0});
    // The third parameter is the block size, and 8 does not fit a label with 4-byte blocks. The
    // next case has the right size but only 2 of the 4 data bytes.
    EXPECT_EQ(h.status(code_named("Iso15.WriteBlock"), {5, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}),
              st::Iso15ErrLabelBlocksize);
    EXPECT_EQ(h.status(code_named("Iso15.WriteBlock"), {5, 0, 4, 1, 2}), st::Iso15ErrCmd);
    EXPECT_EQ(h.exec(code_named("Iso15.LockBlock"), {5}).payload, std::vector<uint8_t>{0});
    EXPECT_EQ(h.status(code_named("Iso15.LockBlock"), {5}), st::Iso15ErrMem) << "locked twice";
    // Blocks 4 and 5 in one command: the lock on block 5 is enough to make it fail.
    EXPECT_EQ(h.status(code_named("Iso15.WriteBlock"), {4, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}),
              st::Iso15ErrMem);
    EXPECT_EQ(h.exec(code_named("Iso15.ReadBlock"), {5, 0, 1}).payload,
              (std::vector<uint8_t>{0, 5, 0xAA, 0xBB, 0xCC, 0xDD, 1}));
    // One status byte for each of blocks 4, 5 and 6; the 1 is the locked block.
    EXPECT_EQ(h.exec(code_named("Iso15.GetSecurityStatus"), {4, 2}).payload,
              (std::vector<uint8_t>{0, 0, 1, 0}));
    // The label has 64 blocks, so 63 is the last one and a count of two runs over the end.
    EXPECT_EQ(h.status(code_named("Iso15.ReadBlock"), {63, 1, 0}), st::Iso15ErrMem);
    EXPECT_EQ(h.status(code_named("Iso15.GetSecurityStatus"), {64, 0}), st::Iso15ErrMem);
}

TEST(SimLabels, AfiAndDsfidWritesStopOnceLocked) {
    LabelHarness h;
    h.add_label("a", kUidA);
    h.run_until(0);
    EXPECT_EQ(h.status(code_named("Iso15.WriteAFI"), {0x42}), 0);
    EXPECT_EQ(h.status(code_named("Iso15.WriteDSFID"), {0x43}), 0);
    EXPECT_EQ(h.status(code_named("Iso15.LockAFI")), 0);
    EXPECT_EQ(h.status(code_named("Iso15.WriteAFI"), {0x01}), st::Iso15ErrMem);
    EXPECT_EQ(h.status(code_named("Iso15.LockAFI")), st::Iso15ErrMem);
    // The two locks are independent: the DSFID can still be written after the AFI has been locked.
    EXPECT_EQ(h.status(code_named("Iso15.WriteDSFID"), {0x02}), 0);
    EXPECT_EQ(h.status(code_named("Iso15.LockDSFID")), 0);
    EXPECT_EQ(h.status(code_named("Iso15.WriteDSFID"), {0x03}), st::Iso15ErrMem);
    // The refused writes left the values alone: 0x42 and not 0x01, 0x02 and not 0x03.
    EXPECT_EQ(h.label("a").afi, 0x42);
    EXPECT_EQ(h.label("a").dsfid, 0x02);
}

// Flag bits 0 to 3 stand for DSFID, AFI, memory size and IC reference, and the items follow in
// that order. Flags 0x09 give 0x11 and 0x5A. The memory size is two bytes, each one less than the
// real number: 63 for 64 blocks, 3 for 4 bytes.
TEST(SimLabels, SystemInformationCarriesTheItemsItsFlagsName) {
    struct Row {
        uint8_t flags;
        std::vector<uint8_t> items;
    };
    for (const Row &row : {Row{0x0F, {0x11, 0x07, 63, 3, 0x5A}}, Row{0x04, {63, 3}}, Row{0x00, {}},
                           Row{0x09, {0x11, 0x5A}}}) {
        LabelHarness h;
        h.add_label("a", kUidA, 0x07, 0x11);
        h.label("a").info_flags = row.flags;
        h.label("a").ic_ref = 0x5A;
        h.run_until(0);
        auto info = h.exec(code_named("Iso15.GetSystemInformation"));
        EXPECT_EQ(info.payload, cat(cat({0, row.flags}, kUidA), row.items)) << int(row.flags);
    }
}

TEST(SimLabels, CustomCommandAnswersItsCodeOnly) {
    LabelHarness h;
    h.add_label("a", kUidA);
    h.label("a").ic_ref = 0x5A;
    h.run_until(0);
    auto c = h.exec(code_named("Iso15.CustomCommand"), {0xA0, 0, 0x04, 200, 0, 2, 0x10, 0x20});
    // The label returns its IC reference followed by the data sent, 1 + 2 = 3 bytes, after a
    // response code and a 2-byte length.
    EXPECT_EQ(c.payload, (std::vector<uint8_t>{0, 0, 3, 0x5A, 0x10, 0x20}));
    EXPECT_EQ(h.status(code_named("Iso15.CustomCommand"), {0xA1, 0, 0x04, 200, 0, 0}),
              st::Iso15ErrCmd);
    // Three data bytes are announced and one is sent.
    EXPECT_EQ(h.status(code_named("Iso15.CustomCommand"), {0xA0, 0, 0x04, 200, 0, 3, 1}),
              st::Iso15ErrCmd);
}

TEST(SimLabels, TransparentCommandPassesRawLabelFrames) {
    LabelHarness h;
    h.add_label("a", kUidA, 0, 0x11);
    h.run_until(0);
    // Wraps a label frame in the command's header, with the frame length and the timeout. Answers
    // come back behind a 2-byte length and begin with the label's own flag byte.
    auto raw = [&](const std::vector<uint8_t> &frame) {
        std::vector<uint8_t> p{0x0C, 0, uint8_t(frame.size()), 0, 200};
        return h.exec(code_named("Iso15.TransparentCmdLegacy"), cat(p, frame));
    };
    // On the air a UID travels least significant byte first, so it is reversed both for sending
    // and for comparing.
    std::vector<uint8_t> lsb(kUidA.rbegin(), kUidA.rend());
    EXPECT_EQ(raw({0x26, 0x01, 0x00}).payload, cat({0, 10, 0x00, 0x11}, lsb));
    // Command 0x20 reads one block: the flag byte 0 and bytes 4 to 7 make 5 bytes. The next frame
    // has flag 0x20 in its first byte, which addresses it by UID, and 0x21 writes the block.
    EXPECT_EQ(raw({0x02, 0x20, 0x01}).payload, (std::vector<uint8_t>{0, 5, 0, 4, 5, 6, 7}));
    EXPECT_EQ(raw(cat(cat({0x22, 0x21}, lsb), {0x01, 9, 9, 9, 9})).payload,
              (std::vector<uint8_t>{0, 1, 0}));
    // Flag 0x40 asks for the block's security byte, which comes before the data.
    EXPECT_EQ(raw({0x42, 0x20, 0x01}).payload, (std::vector<uint8_t>{0, 6, 0, 0, 9, 9, 9, 9}));
    // Block 0x40 is 64, one past the end. The label answers with its error flag and a code, so the
    // reader command itself still succeeds. The unknown command after it works the same way.
    EXPECT_EQ(raw({0x02, 0x20, 0x40}).payload, (std::vector<uint8_t>{0, 2, 0x01, 0x10}));
    EXPECT_EQ(raw({0x02, 0x99}).payload, (std::vector<uint8_t>{0, 2, 0x01, 0x01}));
    auto other = cat({0x22, 0x20}, std::vector<uint8_t>(8, 0x77));
    // No label has this UID, and silence becomes a reader status.
    EXPECT_EQ(raw(other).status.value_or(0), st::Iso15ErrNoTag);
}

// The label holds a key and the reader holds the same one in slot 2. Until they have been matched,
// both the my-d read and the plain block read are refused.
TEST(SimLabels, MydMemoryOpensWithItsKey) {
    LabelHarness h;
    h.add_label("a", kUidA);
    std::array<uint8_t, 16> key{};
    key.fill(0x3C);
    h.label("a").myd_key = key;
    h.reader.state().iso15693.myd_keys[2] = key;
    h.run_until(0);
    EXPECT_EQ(h.status(code_named("Iso15.MydRead"), {0, 0, 8}), st::Iso15ErrMem);
    EXPECT_EQ(h.status(code_named("Iso15.ReadBlock"), {0, 0, 0}), st::Iso15ErrMem);
    std::vector<uint8_t> wrong{0, 2};
    wrong.insert(wrong.end(), 16, 0x00);
    EXPECT_EQ(h.status(code_named("Iso15.MydAuthenticate"), wrong), st::Iso15ErrMem);
    EXPECT_EQ(h.status(code_named("Iso15.MydAuthenticate"), {0, 0, 7}),
              st::Iso15ErrParamNotSupported);
    auto by_uid = cat({0, 1}, kUidA);
    by_uid.push_back(2); // key slot 2
    EXPECT_EQ(h.exec(code_named("Iso15.MydAuthenticate"), by_uid).payload, std::vector<uint8_t>{0});
    EXPECT_EQ(h.exec(code_named("Iso15.MydRead"), {0, 0, 8}).payload,
              (std::vector<uint8_t>{0, 8, 8, 9, 10, 11, 12, 13, 14, 15}));
    // Writes bytes 8 to 10; the later read shows byte 11 unchanged.
    EXPECT_EQ(h.status(code_named("Iso15.MydWrite"), {0, 0, 8, 3, 0xA1, 0xA2, 0xA3}), 0);
    EXPECT_EQ(h.status(code_named("Iso15.MydWrite"), {0x08, 0, 12, 0x05, 0xB1}), 0);
    EXPECT_EQ(h.exec(code_named("Iso15.MydRead"), {0, 0, 8}).payload,
              (std::vector<uint8_t>{0, 8, 0xA1, 0xA2, 0xA3, 11, 0xB1, 13, 14, 15}));
    // Address 1, 0 is 256, the first byte after the 64 * 4 bytes of memory.
    EXPECT_EQ(h.status(code_named("Iso15.MydRead"), {0, 1, 0}), st::Iso15ErrMem);
    h.reader.remove("a", h.now);
    h.reader.present("a", h.now);
    h.run_until(1);
    EXPECT_EQ(h.status(code_named("Iso15.MydRead"), {0, 0, 8}), st::Iso15ErrMem)
        << "the field forgot it";
}

TEST(SimLabels, ParamByteAndResetToUnaddressed) {
    LabelHarness h;
    EXPECT_EQ(h.exec(code_named("Iso15.GetParam")).payload, std::vector<uint8_t>{0x06});
    EXPECT_EQ(h.status(code_named("Iso15.SetParam"), {0x0A}), 0);
    EXPECT_EQ(h.exec(code_named("Iso15.GetParam")).payload, std::vector<uint8_t>{0x0A});
    h.add_label("a", kUidA);
    h.add_label("b", kUidB);
    h.run_until(0);
    h.address(kUidA, 2);
    // The reset must undo both sides of the selection. The label returns to Ready, and the reader
    // goes back to unaddressed mode, which the collision of a and b proves.
    EXPECT_EQ(h.status(code_named("Sys.Reset")), 0);
    EXPECT_EQ(h.label("a").state, Iso15693Label::State::Ready);
    EXPECT_EQ(h.status(code_named("Iso15.GetSystemInformation")), st::Iso15ErrCollision);
}

} // namespace
