// Finding cards, selecting one, APDUs, MIFARE Classic sectors and plain tag
// memory, against the reader model over a pseudo-terminal.
#include "card_fixture.h"

#include <cstring>

namespace {

using namespace kox_test;
using kox::sim::CardTech;

// Looks a card up by its whole UID. The length is compared too, so a 4-byte UID never matches the
// start of a 7-byte one. The result points into `cards`, so that vector has to outlive it and must
// not be resized; nullptr means no entry matched.
const kox_card_info *find(const std::vector<kox_card_info> &cards, const Bytes &uid) {
    for (const auto &c : cards)
        if (Bytes(c.uid, c.uid + c.uid_len) == uid) return &c;
    return nullptr;
}

// The model is filled before connect(), which starts the simulator and opens the stack. Results
// are looked up by UID rather than by index, so the test does not depend on the order in which the
// scan reports the two card families.
TEST_F(CardSim, ScanReportsEveryCardAndLabelDecoded) {
    add_card("classic", hex_bytes("11223344"), CardTech::MifareClassic1k);
    add_card("ultralight", hex_bytes("04A1B2C3D4E5F6"), CardTech::Iso14443A);
    add_card("desfire", hex_bytes("08556677"), CardTech::Iso14443_4A);
    add_card("typeb", hex_bytes("AABBCCDD"), CardTech::Iso14443B);
    auto &l1 = add_label("label1", hex_bytes("E004010203040506"), 32, 8);
    l1.iso15693->dsfid = 0x11;
    l1.iso15693->afi = 0x22;
    l1.iso15693->ic_ref = 0x33;
    // Of the information flags only the memory size bit, 0x04, is set, so the scan must report a
    // memory size for this label but no AFI and no IC reference, whatever the model holds for
    // them.
    add_label("label2", hex_bytes("E0040A0B0C0D0E0F")).iso15693->info_flags = 0x04;
    add_label("label3", hex_bytes("E004000000000001"));
    sim.reader.state().iso15693.inventory_max = 2; // the third label needs a second inventory
    connect();

    auto cards = scan();
    // Four ISO 14443 cards and three labels.
    ASSERT_EQ(cards.size(), 7u);
    const kox_card_info *c = find(cards, hex_bytes("11223344"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tech, KOX_CARD_TECH_ISO14443A);
    EXPECT_EQ(c->kind, KOX_CARD_KIND_MIFARE_CLASSIC_1K);
    EXPECT_EQ(c->sak, 0x08);
    EXPECT_EQ(c->ats_len, 0);

    c = find(cards, hex_bytes("04A1B2C3D4E5F6"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, KOX_CARD_KIND_ULTRALIGHT);
    EXPECT_EQ(c->sak, 0x00);

    c = find(cards, hex_bytes("08556677"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, KOX_CARD_KIND_ISO14443_4);
    EXPECT_EQ(c->sak, 0x20);
    // The ATS is kept with its length byte, which counts itself: 0x0A for these 10 bytes. The last
    // five are the historical bytes.
    EXPECT_EQ(Bytes(c->ats, c->ats + c->ats_len), hex_bytes("0A7833800280534B4F58"));

    c = find(cards, hex_bytes("AABBCCDD"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->tech, KOX_CARD_TECH_ISO14443B);
    EXPECT_EQ(c->kind, KOX_CARD_KIND_ISO14443_4);
    // The 12 bytes are the 0x50 lead byte, the four-byte PUPI, which also serves as the UID, four
    // bytes of application data and three of protocol info.
    EXPECT_EQ(Bytes(c->atqb, c->atqb + c->atqb_len), hex_bytes("50AABBCCDD00000000008181"));

    c = find(cards, hex_bytes("E004010203040506"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, KOX_CARD_KIND_ISO15693);
    EXPECT_TRUE(c->has_dsfid && c->has_afi && c->has_ic_ref && c->has_memory_size);
    EXPECT_EQ(c->dsfid, 0x11);
    EXPECT_EQ(c->afi, 0x22);
    EXPECT_EQ(c->ic_ref, 0x33);
    EXPECT_EQ(c->block_size, 8);
    EXPECT_EQ(c->block_count, 32);

    c = find(cards, hex_bytes("E0040A0B0C0D0E0F"));
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->has_afi || c->has_ic_ref);
    EXPECT_TRUE(c->has_memory_size);
    ASSERT_NE(find(cards, hex_bytes("E004000000000001")), nullptr);

    // Found cards are halted, quieted labels ready again: a second scan sees them all.
    EXPECT_EQ(scan().size(), 7u);
    // Room for two of seven cards: the call fails, yet `n` still gives the full count, so a caller
    // can size its array from it and scan again.
    kox_card_info few[2];
    size_t n = 0;
    EXPECT_EQ(kox_card_scan(stack, few, 2, &n), KOX_ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(n, 7u);
}

// scan() itself expects KOX_OK, so this checks both the status and the count of zero.
TEST_F(CardSim, EmptyFieldIsNoFailure) {
    connect();
    EXPECT_TRUE(scan().empty());
}

TEST_F(CardSim, ApdusToLayer4CardsOfTypeAAndB) {
    add_card("a", hex_bytes("01020304"), CardTech::Iso14443_4A);
    add_card("b", hex_bytes("A0A1A2A3"), CardTech::Iso14443B);
    connect();
    auto cards = scan();
    ASSERT_EQ(cards.size(), 2u);
    for (const auto &card : cards) {
        SCOPED_TRACE(kox_card_tech_name(card.tech));
        ASSERT_EQ(kox_card_select(stack, &card), KOX_OK);
        // SELECT by name with a five-byte application id. It comes first because the READ BINARY
        // below addresses a file inside the selected application.
        Bytes select = hex_bytes("00A4040005F04B4F5801");
        uint8_t resp[64];
        size_t len = 0;
        uint16_t sw = 0;
        ASSERT_EQ(kox_card_transmit(stack, select.data(), select.size(), resp, sizeof resp, &len, &sw),
                  KOX_OK);
        EXPECT_EQ(sw, 0x9000);
        // The status word is delivered in `sw` and not counted in `len`, so an answer of 90 00
        // alone has length 0.
        EXPECT_EQ(len, 0u);
        Bytes read = hex_bytes("00B081000D"); // READ BINARY, short file 1, 13 bytes
        ASSERT_EQ(kox_card_transmit(stack, read.data(), read.size(), resp, sizeof resp, &len, &sw),
                  KOX_OK);
        EXPECT_EQ(sw, 0x9000);
        EXPECT_EQ(std::string((const char *)resp, len), "KOX demo file");
        // An instruction the card does not know. The exchange itself succeeds, so the call returns
        // KOX_OK and the refusal shows only in `sw`; callers have to check both.
        Bytes unknown = hex_bytes("00FF0000");
        ASSERT_EQ(kox_card_transmit(stack, unknown.data(), unknown.size(), resp, sizeof resp, &len,
                                    &sw),
                  KOX_OK);
        EXPECT_EQ(sw, 0x6D00);
        EXPECT_STREQ(kox_card_sw_text(sw), "Instruction code not supported or invalid");
        // An answer longer than the buffer is refused, not cut.
        EXPECT_EQ(kox_card_transmit(stack, read.data(), read.size(), resp, 4, &len, &sw),
                  KOX_ERR_BUFFER_OVERFLOW);
    }
    EXPECT_STREQ(kox_card_sw_text(0x63C2), "Warning: verification failed; the low nibble of SW2 counts the tries left");
    EXPECT_STREQ(kox_card_sw_text(0x6A82), "File or application not found");
}

TEST_F(CardSim, MifareSectorsWithKeysAndAWrongKeyPerSector) {
    auto &classic = add_card("classic", hex_bytes("CAFE0001"), CardTech::MifareClassic1k);
    const uint8_t secret[6] = {1, 2, 3, 4, 5, 6};
    // Sector 2 is blocks 8 to 11 and its trailer is block 11, at byte 176 of the image; key A is
    // the trailer's first six bytes. Key B and the other sectors keep the transport key.
    std::memcpy(classic.memory.data() + 11 * 16, secret, 6); // key A of sector 2
    classic.memory[8 * 16] = 0x5A;                           // block 8, sector 2
    connect();
    kox_card_info card = only_card();
    const uint8_t transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Four blocks of 16 bytes, trailer included.
    uint8_t sector[64];
    ASSERT_EQ(kox_card_mifare_read_sector(stack, &card, 0, KOX_CARD_KEY_A, transport, sector, 64),
              KOX_OK);
    // Block 0 starts with the card's UID.
    EXPECT_EQ(Bytes(sector, sector + 4), hex_bytes("CAFE0001"));
    EXPECT_EQ(kox_card_mifare_read_sector(stack, &card, 2, KOX_CARD_KEY_A, transport, sector, 64),
              KOX_CARD_ERR_AUTH);
    // A refused key leaves the card ready for the next sector and the next key.
    EXPECT_EQ(kox_card_mifare_read_sector(stack, &card, 3, KOX_CARD_KEY_A, transport, sector, 64),
              KOX_OK);
    ASSERT_EQ(kox_card_mifare_read_sector(stack, &card, 2, KOX_CARD_KEY_A, secret, sector, 64),
              KOX_OK);
    EXPECT_EQ(sector[0], 0x5A);
    EXPECT_EQ(Bytes(sector + 48, sector + 54), Bytes(6, 0)); // key A reads as zeros
    // Key B opens the sector too; a block written reads back.
    ASSERT_EQ(kox_card_mifare_auth(stack, &card, 9, KOX_CARD_KEY_B, transport), KOX_OK);
    uint8_t block[16] = {0xDE, 0xAD};
    // The write names no card and no key: it relies on the authentication just made for block 9,
    // which opened sector 2 with key B.
    ASSERT_EQ(kox_card_mifare_write_block(stack, 9, block), KOX_OK);
    uint8_t back[16];
    ASSERT_EQ(kox_card_mifare_read_block(stack, 9, back), KOX_OK);
    EXPECT_EQ(Bytes(back, back + 16), Bytes(block, block + 16));
    EXPECT_EQ(kox_card_mifare_sectors(card.kind), 16u);
    // The 4K layout has 32 sectors of 4 blocks, then sectors of 16. Sector 33 therefore starts at
    // 32 * 4 + 16 = 144, and sector 39 has 16 blocks.
    EXPECT_EQ(kox_card_mifare_first_block(33), 144u);
    EXPECT_EQ(kox_card_mifare_sector_blocks(39), 16u);
}

TEST_F(CardSim, MemoryOfUltralightAndLabelsByteRanges) {
    auto &ul = add_card("ul", hex_bytes("04112233445566"), CardTech::Iso14443A);
    ul.memory.assign(64, 0); // 16 pages
    ul.memory[0] = 0x04;
    add_label("label", hex_bytes("E0040000000000AA"), 16, 8);
    connect();
    auto cards = scan();
    ASSERT_EQ(cards.size(), 2u);
    for (const auto &card : cards) {
        SCOPED_TRACE(kox_card_kind_name(card.kind));
        ASSERT_EQ(kox_card_select(stack, &card), KOX_OK);
        size_t size = 0;
        ASSERT_EQ(kox_card_memory_size(stack, &card, &size), KOX_OK);
        // 16 pages of 4 bytes, or 16 blocks of 8.
        EXPECT_EQ(size, card.kind == KOX_CARD_KIND_ULTRALIGHT ? 64u : 128u);
        const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        // Offset 21 lies inside a unit on both tags: byte 1 of page 5 on the Ultralight, byte 5 of
        // block 2 on the label. The bytes before it in that unit must survive the write. The 11
        // bytes end at 31, the last byte of a unit on both.
        ASSERT_EQ(kox_card_write_memory(stack, &card, 21, data, sizeof data), KOX_OK);
        uint8_t back[15] = {};
        // Reads bytes 19 to 33, two more on each side of the written range, so a write that
        // spilled over either edge would show as a nonzero byte.
        ASSERT_EQ(kox_card_read_memory(stack, &card, 19, back, sizeof back), KOX_OK);
        EXPECT_EQ(Bytes(back, back + 15), hex_bytes("0000 0102030405060708090A0B 0000"));
    }
    // Looks at the model's own memory instead of reading through the library: page 5 keeps its
    // byte 20 and takes the first three data bytes.
    EXPECT_EQ(Bytes(card("ul").memory.begin() + 20, card("ul").memory.begin() + 24),
              hex_bytes("00010203"));
}

TEST_F(CardSim, CardThatLeftIsReportedAsGone) {
    add_card("gone", hex_bytes("0A0B0C0D"), CardTech::MifareClassic1k);
    connect();
    auto cards = scan();
    ASSERT_EQ(cards.size(), 1u);
    kox_card_info other = cards[0];
    // No card is taken out of the field. Flipping the first UID byte, 0x0A to 0xF5, gives a UID
    // that nothing present answers to, which select has to report as no card.
    other.uid[0] ^= 0xFF;
    EXPECT_EQ(kox_card_select(stack, &other), KOX_CARD_ERR_NO_CARD);
    EXPECT_STREQ(kox_card_status_name(KOX_CARD_ERR_NO_CARD), "KOX_CARD_ERR_NO_CARD");
    EXPECT_EQ(kox_card_transmit(stack, other.uid, 4, nullptr, 0, nullptr, nullptr),
              KOX_ERR_INVALID_API_CALL);
}

} // namespace
