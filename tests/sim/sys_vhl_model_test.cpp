// System commands that leave state for later commands, and the VHL layer
// over the model's card kinds.
#include "model_harness.h"

namespace {

using namespace kox_test;

// Serial number of the ISO 15693 card, in the byte order in which VHL.GetSnr returns it.
const std::vector<uint8_t> kUid{0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};

// Reads one configuration value, with its length byte in front: AA BB comes back as 2, AA, BB. Any
// error status gives an empty vector, so a missing value and a refused command look the same.
std::vector<uint8_t> value_of(ModelHarness &h, uint16_t key, uint8_t id) {
    auto f = h.exec(code_named("Sys.CfgGetValue"), {uint8_t(key >> 8), uint8_t(key), id});
    return f.status ? std::vector<uint8_t>{} : f.payload;
}

TEST(SimSystem, TlvSectorIsAppliedWholeOrNotAtAll) {
    ModelHarness h;
    // Each entry is a two-byte key, an id, a length and the value. This sector holds 0x0102/3 = AA
    // BB and 0x0500/1 = 42; the FF bytes fill the rest.
    std::vector<uint8_t> sector{0x01, 0x02, 0x03, 2,    0xAA, 0xBB, 0x05, 0x00,
                                0x01, 1,    0x42, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(h.exec(code_named("Sys.CfgWriteTlvSector"), sector).status);
    EXPECT_EQ(value_of(h, 0x0102, 3), (std::vector<uint8_t>{2, 0xAA, 0xBB}));
    EXPECT_EQ(value_of(h, 0x0500, 1), (std::vector<uint8_t>{1, 0x42}));
    // The first entry is complete, but the second promises 5 bytes and has 1. The reader must
    // check the whole sector before it stores the first.
    std::vector<uint8_t> cut{0x07, 0x00, 0x01, 1, 0x11, 0x08, 0x00, 0x01, 5, 0x01};
    EXPECT_EQ(h.exec(code_named("Sys.CfgWriteTlvSector"), cut).status, st::SysErrInvalidCfgBlock);
    EXPECT_TRUE(value_of(h, 0x0700, 1).empty()) << "nothing of a bad sector is kept";
    // The values stored above already take 3 bytes and the new one needs 3 more, which is beyond 4
    // even without counting keys.
    h.reader.state().config.capacity = 4;
    std::vector<uint8_t> big{0x09, 0x00, 0x01, 3, 1, 2, 3};
    EXPECT_EQ(h.exec(code_named("Sys.CfgWriteTlvSector"), big).status, st::SysErrCfgFull);
}

TEST(SimSystem, LoadBlockChecksItsLengthAndLeavesTheBlockByte) {
    ModelHarness h;
    // The block byte 07 is followed by the length 5 of the entry: 02 00 04 01 99.
    EXPECT_FALSE(
        h.exec(code_named("Sys.CfgLoadBlock"), {0x07, 5, 0x02, 0x00, 0x04, 1, 0x99}).status);
    EXPECT_EQ(value_of(h, 0x0200, 4), (std::vector<uint8_t>{1, 0x99}));
    // Loading a block also records its number as a configuration value, where a host can find it.
    EXPECT_EQ(value_of(h, cfg::DeviceKey, cfg::LoadedBlockId), (std::vector<uint8_t>{1, 0x07}));
    // Says 6 bytes, but 5 follow.
    EXPECT_EQ(h.exec(code_named("Sys.CfgLoadBlock"), {0x08, 6, 0x02, 0x00, 0x04, 1, 0x99}).status,
              st::SysErrInvalidCfgBlock);
}

TEST(SimSystem, ProtocolSelectionIsReadBack) {
    ModelHarness h;
    EXPECT_FALSE(h.exec(code_named("Sys.SelectProtocol"), {0x03}).status);
    EXPECT_EQ(value_of(h, cfg::DeviceKey, cfg::HostProtocolId), (std::vector<uint8_t>{1, 0x03}));
    // A missing protocol byte is refused with the same status as a bad block.
    EXPECT_EQ(h.exec(code_named("Sys.SelectProtocol"), {}).status, st::SysErrInvalidCfgBlock);
}

TEST(SimSystem, ConfigPortChoosesTheLinesSetPortDrives) {
    ModelHarness h;
    h.reader.state().port_inputs = 0x0F00;
    // The first two bytes choose the lines to change, the last two their direction, where 0 is
    // input. The low byte is not chosen and stays output.
    EXPECT_FALSE(
        h.exec(code_named("Sys.ConfigPort"), {0xFF, 0x00, 0x00, 0x00}).status); // high byte: inputs
    EXPECT_FALSE(h.exec(code_named("Sys.SetPort"), {0x12, 0x34}).status);
    // The high byte comes from the inputs, 0x0F, and only the low byte of 0x1234 was driven.
    EXPECT_EQ(h.exec(code_named("Sys.GetPort")).payload, (std::vector<uint8_t>{0x0F, 0x34}));
    // Turns the top four lines into outputs and leaves the others alone. Reading then gives A from
    // SetPort, F from the lines that are still inputs, and CD from the low byte.
    EXPECT_FALSE(h.exec(code_named("Sys.ConfigPort"), {0xF0, 0x00, 0xF0, 0x00}).status);
    EXPECT_FALSE(h.exec(code_named("Sys.SetPort"), {0xAB, 0xCD}).status);
    EXPECT_EQ(h.exec(code_named("Sys.GetPort")).payload, (std::vector<uint8_t>{0xAF, 0xCD}));
}

TEST(SimSystem, HfResetAndPowerDownDropTheSelection) {
    ModelHarness h;
    h.add_card("a", {1, 2, 3, 4});
    h.reader.present("a", h.now);
    for (uint16_t code : {code_named("Sys.HFReset"), code_named("Sys.PowerDown")}) {
        // Selected anew for each command, since the one before dropped the selection.
        ASSERT_FALSE(h.exec(code_named("VHL.Select"), {0, 0, 0, 0}).status);
        std::vector<uint8_t> p;
        // An off time of 0 lets the reset answer at once.
        if (code == code_named("Sys.HFReset")) p = {0};
        EXPECT_FALSE(h.exec(code, p).status);
        EXPECT_EQ(h.exec(code_named("VHL.IsSelected")).status, st::VhlErrCardNotSelected) << code;
    }
    // The parameter is the time in ms that the field stays off. The answer is held back until it
    // is over: none at 99, one at 100.
    h.send(code_named("Sys.HFReset"), {100});
    h.run_until(99);
    EXPECT_TRUE(h.frames().empty()) << "the field stays off for the off time";
    h.run_until(100);
    EXPECT_EQ(h.frames().size(), 1u);
}

// Two cards in the field together, "plain" added and presented before "label". The order matters
// to tests that select with a mask fitting both.
struct VhlHarness : ModelHarness {
    VhlHarness() {
        Card plain;
        plain.id = "plain";
        plain.snr = {1, 2, 3, 4};
        plain.type_mask = vhl_type::Mifare;
        reader.add_card(plain);
        Card label;
        label.id = "label";
        label.snr = kUid;
        label.type = 0x30;
        label.iso15693.emplace();
        label.memory.assign(label.iso15693->memory_size(), 0);
        // Each byte holds its own address, so the data of a read shows where it came from.
        for (size_t i = 0; i < label.memory.size(); ++i) label.memory[i] = uint8_t(i);
        reader.add_card(label);
        reader.present("plain", now);
        reader.present("label", now);
        // Lets the model process the presentations, so both cards are in the field before the
        // first command.
        run_until(0);
    }
};

TEST(SimVhl, SelectTakesTheFirstCardOfTheMaskedTypes) {
    VhlHarness h;
    struct Row {
        uint16_t mask;
        uint8_t answer;
        std::vector<uint8_t> snr;
    };
    // A mask of 0 accepts any card. Where both cards fit, the first one wins, so naming both types
    // gives "plain" as well.
    for (const Row &row :
         {Row{0x0000, 0x10, {1, 2, 3, 4}}, Row{vhl_type::Mifare, 0x10, {1, 2, 3, 4}},
          Row{vhl_type::Iso15693, 0x30, kUid},
          Row{vhl_type::Iso15693 | vhl_type::Mifare, 0x10, {1, 2, 3, 4}}}) {
        auto s =
            h.exec(code_named("VHL.Select"), {uint8_t(row.mask >> 8), uint8_t(row.mask), 0, 0});
        EXPECT_EQ(s.payload, std::vector<uint8_t>{row.answer}) << row.mask;
        EXPECT_EQ(h.exec(code_named("VHL.GetSnr")).payload, row.snr) << row.mask;
    }
    // The mask 0x0002 fits neither card.
    EXPECT_EQ(h.exec(code_named("VHL.Select"), {0x00, 0x02, 0, 0}).status, st::VhlErrNoTag);
}

TEST(SimVhl, Iso15693SetupNarrowsTheNextRead) {
    VhlHarness h;
    ASSERT_FALSE(h.exec(code_named("VHL.Select"), {0x00, 0x10, 0, 0}).status);
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0, 0, 0, 2}).payload,
              (std::vector<uint8_t>{0, 1}));
    // After the card type 0x30 comes the number of settings, then each with its length: first
    // block 2, last block 3. With four bytes to a block, address 0 now means byte 8 of the memory,
    // and 8 bytes can be reached.
    EXPECT_FALSE(h.exec(code_named("VHL.Setup"), {0x30, 2, 1, 0x02, 1, 0x03}).status);
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0, 0, 0, 2}).payload,
              (std::vector<uint8_t>{8, 9}));
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0, 7, 0, 1}).payload, (std::vector<uint8_t>{15}));
    // Address 7 is byte 15, the last of block 3; a second byte would be outside.
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0, 7, 0, 2}).status, st::VhlErrRead)
        << "past block 3";
    EXPECT_FALSE(h.exec(code_named("VHL.Write"), {0, 0, 0, 0, 1, 0xEE}).status);
    // Writes go through the same window: address 0 lands on byte 8.
    EXPECT_EQ(h.reader.state().card("label")->memory[8], 0xEE);
    // Announces two settings but ends after the first length byte.
    EXPECT_EQ(h.exec(code_named("VHL.Setup"), {0x30, 2, 1}).status, st::VhlErrFormat);
    EXPECT_FALSE(h.exec(code_named("VHL.SetupMifare"), {0x02, 1, 2, 3, 4, 5, 6}).status);
    EXPECT_EQ(h.reader.state().vhl_setup_mifare.size(), 7u);
}

TEST(SimVhl, LegacyAtrOfEveryCardKind) {
    VhlHarness h;
    ASSERT_FALSE(h.exec(code_named("VHL.Select"), {0x00, 0x10, 0, 0}).status);
    auto atr = h.exec(code_named("VHL.GetLegacyATR")).payload;
    // One length byte, then an ATR of 20 bytes.
    ASSERT_EQ(atr.size(), 21u);
    EXPECT_EQ(atr[0], 20);
    // The standard byte of a PC/SC ATR: 0x0B for ISO 15693 part 3, and 0x03 below for ISO 14443 A
    // part 3.
    EXPECT_EQ(atr[13], 0x0B);
    uint8_t x = 0;
    // Starts at index 2, behind the length and the initial 3B, which the check byte does not
    // cover. The XOR includes the check byte itself and so must end at 0.
    for (size_t i = 2; i < atr.size(); ++i) x ^= atr[i];
    EXPECT_EQ(x, 0) << "check byte";
    ASSERT_FALSE(h.exec(code_named("VHL.Select"), {0x00, 0x04, 0, 0}).status);
    EXPECT_EQ(h.exec(code_named("VHL.GetLegacyATR")).payload[13], 0x03);
    // An ATR given for the card replaces the one built by the model; the length byte still comes
    // first.
    h.reader.state().card("plain")->atr = {0x3B, 0x00};
    EXPECT_EQ(h.exec(code_named("VHL.GetLegacyATR")).payload,
              (std::vector<uint8_t>{2, 0x3B, 0x00}));
}

TEST(SimVhl, ApduNeedsACardWithAnApplication) {
    VhlHarness h;
    EXPECT_EQ(h.exec(code_named("VHL.ExchangeAPDU"), {0, 0, 1, 0x00}).status,
              st::VhlErrCardNotSelected);
    // The label can be selected but has no application that could answer an APDU.
    ASSERT_FALSE(h.exec(code_named("VHL.Select"), {0x00, 0x10, 0, 0}).status);
    EXPECT_EQ(h.exec(code_named("VHL.ExchangeAPDU"), {0, 0, 4, 0x00, 0xA4, 0x04, 0x00}).status,
              st::VhlErrInvalidCardType);
    // Promises 4 bytes and carries 1. The same card is still selected, so this also shows that the
    // format is checked before the card type.
    EXPECT_EQ(h.exec(code_named("VHL.ExchangeAPDU"), {0, 0, 4, 0x00}).status, st::VhlErrFormat);
}

} // namespace

namespace {

using namespace kox_test;

// Builds ISO 14443 cards of a given technology. Tests add their cards, call run_until(0) to bring
// them into the field, and only then select.
struct Iso14443VhlHarness : ModelHarness {
    void add(const std::string &id, CardTech tech, const std::vector<uint8_t> &snr) {
        Card c;
        c.id = id;
        c.snr = snr;
        Iso14443Card iso;
        // Fills the memory and the ISO 14443 settings from the technology and the serial number,
        // so it has to come before the card is handed to the reader.
        ASSERT_TRUE(make_iso14443_card(tech, c.snr, c.memory, iso));
        c.iso14443 = iso;
        reader.add_card(c);
        reader.present(id, now);
    }
    void select(uint16_t mask) {
        ASSERT_FALSE(
            exec(code_named("VHL.Select"), {uint8_t(mask >> 8), uint8_t(mask), 0, 0}).status);
    }
};

TEST(SimVhl, CardKindsAnswerTheirTypeBits) {
    Iso14443VhlHarness h;
    h.add("mifare", CardTech::MifareClassic1k, {1, 2, 3, 4});
    h.add("b", CardTech::Iso14443B, {5, 6, 7, 8});
    h.run_until(0);
    h.select(vhl_type::Iso14443B);
    EXPECT_EQ(h.exec(code_named("VHL.GetSnr")).payload, (std::vector<uint8_t>{5, 6, 7, 8}));
    h.select(vhl_type::Mifare);
    EXPECT_EQ(h.exec(code_named("VHL.GetSnr")).payload, (std::vector<uint8_t>{1, 2, 3, 4}));
    // Asks for the ISO 15693 type, of which there is no card here.
    EXPECT_EQ(h.exec(code_named("VHL.Select"), {0x00, 0x10, 0, 0}).status, st::VhlErrNoTag);
}

TEST(SimVhl, MifareReadNeedsTheSetupKey) {
    Iso14443VhlHarness h;
    h.add("mifare", CardTech::MifareClassic1k, {1, 2, 3, 4});
    h.run_until(0);
    h.select(vhl_type::Mifare);
    // Address 16 is the start of block 1. No key has been set up yet, so the reader uses the
    // transport key, which a new card accepts.
    EXPECT_FALSE(h.exec(code_named("VHL.Read"), {0, 0, 16, 0, 16}).status) << "transport key";
    // Card type 0x10 with two settings: the six-byte key 01 to 06 and a one-byte value. The card
    // does not have this key, so both reading and writing fail until the key is set again.
    std::vector<uint8_t> other{0x10, 2, 6, 1, 2, 3, 4, 5, 6, 1, 1};
    EXPECT_FALSE(h.exec(code_named("VHL.Setup"), other).status);
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0, 16, 0, 16}).status, st::VhlErrAuth);
    EXPECT_EQ(h.exec(code_named("VHL.Write"), {0, 0, 16, 0, 1, 9}).status, st::VhlErrAuth);
    // Sets six FF bytes, the transport key, again through the older command, which replaces the
    // key from VHL.Setup.
    EXPECT_FALSE(
        h.exec(code_named("VHL.SetupMifare"), {2, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}).status);
    EXPECT_FALSE(h.exec(code_named("VHL.Write"), {0, 0, 16, 0, 1, 9}).status);
    EXPECT_EQ(h.exec(code_named("VHL.Read"), {0, 0, 16, 0, 1}).payload, std::vector<uint8_t>{9});
}

TEST(SimVhl, ApduGoesToTheIso14443_4Application) {
    Iso14443VhlHarness h;
    h.add("card", CardTech::Iso14443_4A, {1, 2, 3, 4, 5, 6, 7});
    h.run_until(0);
    h.select(vhl_type::Iso14443A);
    // The APDU has 10 bytes: a five-byte header and the five-byte application id.
    std::vector<uint8_t> select_app{0,    0,    10,   0x00, 0xA4, 0x04, 0x00,
                                    0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01};
    // Two length bytes, high byte first, then the status word 90 00.
    EXPECT_EQ(h.exec(code_named("VHL.ExchangeAPDU"), select_app).payload,
              (std::vector<uint8_t>{0, 2, 0x90, 0x00}));
    auto atr = h.exec(code_named("VHL.GetLegacyATR")).payload;
    // 3B 8n 80 01, the ATS's historical bytes, check byte.
    ASSERT_GE(atr.size(), 6u);
    EXPECT_EQ(atr[1], 0x3B);
    EXPECT_EQ(atr[0], atr.size() - 1);
    EXPECT_EQ(atr[2] & 0xF0, 0x80);
    // Six bytes are not historical ones: the length, 3B, T0, 80, 01 and the check byte. The low
    // half of T0 must count the rest.
    EXPECT_EQ(size_t(atr[2] & 0x0F), atr.size() - 6);
}

TEST(SimVhl, LegacyAtrKeepsTheFirstFifteenHistoricalBytes) {
    // T0 counts the historical bytes in four bits: more than 15 cannot be told.
    for (size_t count : {15u, 16u, 17u}) {
        Iso14443VhlHarness h;
        h.add("card", CardTech::Iso14443_4A, {1, 2, 3, 4, 5, 6, 7});
        // TL counts itself and T0, so 15 historical bytes give 17.
        std::vector<uint8_t> ats{uint8_t(2 + count), 0x00}; // TL, T0 without interface bytes
        for (size_t i = 0; i < count; ++i) ats.push_back(uint8_t(0x40 + i));
        // Changed before the card is selected, so that the selection already meets the new ATS.
        h.reader.state().card("card")->iso14443->ats = ats;
        h.run_until(0);
        h.select(vhl_type::Iso14443A);
        auto atr = h.exec(code_named("VHL.GetLegacyATR")).payload;
        // The length is 20 for every count: four head bytes, 15 historical bytes and the check
        // byte. The F in 8F is the count 15.
        std::vector<uint8_t> head_and_historical{20, 0x3B, 0x8F, 0x80, 0x01};
        // Takes 15 bytes from behind TL and T0. With 17 historical bytes the last two are left
        // out.
        head_and_historical.insert(head_and_historical.end(), ats.begin() + 2, ats.begin() + 17);
        ASSERT_EQ(atr.size(), 21u) << count;
        // Leaves out the check byte, which is tested by the XOR below.
        EXPECT_EQ(std::vector<uint8_t>(atr.begin(), atr.end() - 1), head_and_historical) << count;
        uint8_t x = 0;
        for (size_t i = 2; i < atr.size(); ++i) x ^= atr[i];
        EXPECT_EQ(x, 0) << "check byte, " << count;
    }
}

} // namespace
