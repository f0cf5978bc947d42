// The class FF parser alone: what each pseudo-APDU's bytes say (lengths,
// P1/P2, Le) and the status word that refuses a malformed one.
#include "key_slots.h"
#include "pseudo_apdu.h"

#include <gtest/gtest.h>

#include <string>

using namespace kox::ifd;
using Bytes = std::vector<uint8_t>;

namespace {

// One APDU with the status word it must be refused with; `what` appears in the failure message, as
// the bytes alone would not show which rule was tested.
struct RefusalCase {
    const char *what;
    Bytes apdu;
    uint16_t status;
};

// Many rows sit right at a limit: slot 0x20 is one past the highest valid slot 0x1F, and five key
// bytes are one short of six. Lc must match the bytes that follow exactly, so UPDATE BINARY with
// three data bytes is refused for Lc 4 and for Lc 2 alike. The five data bytes of GENERAL
// AUTHENTICATE are version, block high, block low, key type and key slot.
const RefusalCase kRefusals[] = {
    {"shorter than a header", {0xFF, 0xCA, 0x00}, sw::kWrongLength},
    {"empty", {}, sw::kWrongLength},
    {"another class", {0x00, 0xCA, 0x00, 0x00, 0x00}, sw::kClaNotSupported},
    {"unknown instruction", {0xFF, 0x00, 0x00, 0x00, 0x00}, sw::kNotSupported},
    {"ENVELOPE is not offered", {0xFF, 0xC2, 0x00, 0x00, 0x01, 0x00}, sw::kNotSupported},
    {"GET DATA of an unknown item", {0xFF, 0xCA, 0x05, 0x00, 0x00}, sw::kNotSupported},
    {"GET DATA with P2", {0xFF, 0xCA, 0x00, 0x01, 0x00}, sw::kWrongP1P2},
    {"GET DATA with data", {0xFF, 0xCA, 0x00, 0x00, 0x01, 0x00}, sw::kWrongLength},
    {"LOAD KEYS, 5 key bytes", {0xFF, 0x82, 0x00, 0x00, 0x05, 1, 2, 3, 4, 5}, sw::kWrongLength},
    {"LOAD KEYS, Lc 6 but 5 bytes", {0xFF, 0x82, 0x00, 0x00, 0x06, 1, 2, 3, 4, 5}, sw::kWrongLength},
    {"LOAD KEYS with an Le", {0xFF, 0x82, 0x00, 0x00, 0x06, 1, 2, 3, 4, 5, 6, 0}, sw::kWrongLength},
    {"LOAD KEYS without Lc", {0xFF, 0x82, 0x00, 0x00}, sw::kWrongLength},
    {"LOAD KEYS into slot 0x20", {0xFF, 0x82, 0x00, 0x20, 0x06, 1, 2, 3, 4, 5, 6}, sw::kWrongP1P2},
    {"LOAD KEYS, non-volatile", {0xFF, 0x82, 0x20, 0x00, 0x06, 1, 2, 3, 4, 5, 6}, sw::kWrongP1P2},
    {"GENERAL AUTHENTICATE, 4 data bytes",
     {0xFF, 0x86, 0x00, 0x00, 0x04, 0x01, 0x00, 0x04, 0x60},
     sw::kWrongLength},
    {"GENERAL AUTHENTICATE with P1P2",
     {0xFF, 0x86, 0x00, 0x01, 0x05, 0x01, 0x00, 0x04, 0x60, 0x00},
     sw::kWrongP1P2},
    {"GENERAL AUTHENTICATE, version 2",
     {0xFF, 0x86, 0x00, 0x00, 0x05, 0x02, 0x00, 0x04, 0x60, 0x00},
     sw::kNotSupported},
    {"GENERAL AUTHENTICATE, key type 0x62",
     {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x62, 0x00},
     sw::kNotSupported},
    {"GENERAL AUTHENTICATE, key slot 0x20",
     {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x04, 0x60, 0x20},
     sw::kWrongP1P2},
    {"AUTHENTICATE without key slot", {0xFF, 0x88, 0x00, 0x04, 0x60}, sw::kWrongLength},
    {"AUTHENTICATE, one byte more", {0xFF, 0x88, 0x00, 0x04, 0x60, 0x00, 0x00}, sw::kWrongLength},
    {"READ BINARY without Le", {0xFF, 0xB0, 0x00, 0x04}, sw::kWrongLength},
    {"READ BINARY, extended Le", {0xFF, 0xB0, 0x00, 0x04, 0x00, 0x00, 0x10}, sw::kWrongLength},
    {"UPDATE BINARY without data", {0xFF, 0xD6, 0x00, 0x04}, sw::kWrongLength},
    {"UPDATE BINARY, Lc 0", {0xFF, 0xD6, 0x00, 0x04, 0x00}, sw::kWrongLength},
    {"UPDATE BINARY, Lc 4 with 3 bytes", {0xFF, 0xD6, 0x00, 0x04, 0x04, 1, 2, 3}, sw::kWrongLength},
    {"UPDATE BINARY, Lc 2 with 3 bytes", {0xFF, 0xD6, 0x00, 0x04, 0x02, 1, 2, 3}, sw::kWrongLength},
};

TEST(PseudoApduParser, RefusesMalformedCommandsWithTheirStatusWord) {
    for (const RefusalCase &c : kRefusals) {
        ParsedPseudoApdu parsed = parse_pseudo_apdu(c.apdu);
        // A refusal has two parts: no command, and a status word the caller can send back as the
        // answer.
        EXPECT_FALSE(parsed.command) << c.what;
        EXPECT_EQ(parsed.status, c.status) << c.what;
    }
}

TEST(PseudoApduParser, ReadsEachInstructionsFields) {
    // Slot 0x1F is the highest one allowed. The key data starts after the four header bytes and
    // Lc, hence at offset 5.
    const Bytes key = {0xFF, 0x82, 0x00, 0x1F, 0x06, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    auto parsed = parse_pseudo_apdu(key);
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->ins, PseudoIns::LoadKey);
    EXPECT_EQ(parsed.command->key_slot, 0x1F);
    EXPECT_EQ(Bytes(parsed.command->data.begin(), parsed.command->data.end()),
              Bytes(key.begin() + 5, key.end()));

    // The data reads as version 1, block 0x0080, key type 0x61 for key B, and slot 3.
    const Bytes general = {0xFF, 0x86, 0x00, 0x00, 0x05, 0x01, 0x00, 0x80, 0x61, 0x03};
    parsed = parse_pseudo_apdu(general);
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->ins, PseudoIns::Authenticate);
    EXPECT_EQ(parsed.command->block, 0x80);
    EXPECT_EQ(parsed.command->key_type, kKeyTypeB);
    EXPECT_EQ(parsed.command->key_slot, 3);

    // The older form has no Lc: the block is in P1 and P2, and key type and slot follow directly,
    // six bytes in all. It yields the same instruction value as the general form, so callers need
    // not tell them apart.
    const Bytes older = {0xFF, 0x88, 0x00, 0x04, 0x60, 0x00};
    parsed = parse_pseudo_apdu(older);
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->ins, PseudoIns::Authenticate);
    EXPECT_EQ(parsed.command->block, 4);
    EXPECT_EQ(parsed.command->key_type, kKeyTypeA);

    // The block is 0x01 * 256 + 0x02 = 258. An Le byte of 0 is kept as 0 and not turned into 256,
    // so whoever uses the field must give zero its meaning.
    const Bytes read = {0xFF, 0xB0, 0x01, 0x02, 0x00};
    parsed = parse_pseudo_apdu(read);
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->block, 0x0102) << "P1 is the block number's high byte";
    EXPECT_EQ(parsed.command->le, 0u);

    const Bytes update = {0xFF, 0xD6, 0x00, 0x04, 0x04, 1, 2, 3, 4};
    parsed = parse_pseudo_apdu(update);
    ASSERT_TRUE(parsed.command);
    EXPECT_EQ(parsed.command->ins, PseudoIns::UpdateBinary);
    EXPECT_EQ(parsed.command->data.size(), 4u);

    // Without an Le byte the field is 0 as well, the same as for an explicit Le of 00.
    const Bytes get_atqa = {0xFF, 0xCA, 0x03, 0x00};
    parsed = parse_pseudo_apdu(get_atqa);
    ASSERT_TRUE(parsed.command) << "GET DATA without Le";
    EXPECT_EQ(parsed.command->item, DataItem::Atqa);
    EXPECT_EQ(parsed.command->le, 0u);
}

TEST(PseudoApduParser, EveryLengthOfEveryInstructionIsSafe) {
    // Each instruction with every length up to 40 bytes: a command or a
    // refusal, never a read past the APDU (the sanitizer build checks).
    for (uint8_t ins : {0xCA, 0x82, 0x86, 0x88, 0xB0, 0xD6}) {
        for (size_t len = 0; len <= 40; ++len) {
            // Every byte is filled with the total length, so from five bytes on Lc claims more
            // than follows: at length 20 it says 20 while only 15 bytes are left. A parser that
            // trusted Lc would read past the end.
            std::vector<uint8_t> apdu(len, uint8_t(len));
            // The class and instruction are written only if the APDU is long enough to hold them;
            // the lengths 0 and 1 stay in the test.
            if (len > 0) apdu[0] = kPseudoCla;
            if (len > 1) apdu[1] = ins;
            ParsedPseudoApdu parsed = parse_pseudo_apdu(apdu);
            // A result with neither a command nor an error status would leave the caller without
            // an answer.
            EXPECT_TRUE(parsed.command || parsed.status != sw::kOk) << int(ins) << " " << len;
            if (parsed.command) {
                EXPECT_LE(parsed.command->data.size(), len);
            }
        }
    }
}

TEST(DataAnswer, TellsTheLengthWhenLeAsksForLess) {
    const Bytes uid = {1, 2, 3, 4, 5, 6, 7};
    // Le 0 asks for everything, and an Le of 10 for seven bytes returns the seven without padding.
    // Only a smaller Le, such as 4, holds the data back and answers 6C with the true length 7.
    EXPECT_EQ(data_answer(uid, 0), (Bytes{1, 2, 3, 4, 5, 6, 7, 0x90, 0x00}));
    EXPECT_EQ(data_answer(uid, 10), (Bytes{1, 2, 3, 4, 5, 6, 7, 0x90, 0x00}));
    EXPECT_EQ(data_answer(uid, 4), (Bytes{0x6C, 0x07}));
}

TEST(KeySlots, HoldKeysUntilWiped) {
    KeySlots keys;
    const Bytes key = {1, 2, 3, 4, 5, 6};
    // A slot that was never loaded gives no key, rather than one of zeros.
    EXPECT_FALSE(keys.find(0));
    EXPECT_TRUE(keys.load(0x1F, key));
    ASSERT_TRUE(keys.find(0x1F));
    EXPECT_EQ(Bytes(keys.find(0x1F)->begin(), keys.find(0x1F)->end()), key);
    // Slot 0x20 is refused for its number despite the good key; the next line uses the valid slot
    // 0 and is refused for its three-byte key.
    EXPECT_FALSE(keys.load(0x20, key));
    EXPECT_FALSE(keys.load(0, Bytes{1, 2, 3}));
    // Wiping empties the slot loaded above, so a later lookup finds nothing until a key is loaded
    // again.
    keys.wipe();
    EXPECT_FALSE(keys.find(0x1F));
}

} // namespace
