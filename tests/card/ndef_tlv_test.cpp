// The NDEF TLV inside tag memory, and the MIFARE application directory.
#include "kox_ndef.h"
#include "tags/mad.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// For a row whose rc is not KOX_OK, offset and len are only filler: the loop compares them on
// success alone.
struct FindCase {
    const char *name;
    Bytes area;
    kox_errcode rc;
    size_t offset, len;
};

TEST(NdefTlv, FindsTheMessageBehindOtherTlvs) {
    // Offsets count from the start of the area and point at the value, past tag and length. In the
    // second row the null byte is index 0, the lock control TLV covers 1 to 5 and the memory
    // control TLV 6 to 10; tag 03 sits at 11 and its length 00 at 12, so the empty message starts
    // at 13.
    const FindCase cases[] = {
        {"plain", {0x03, 0x03, 0xD0, 0x00, 0x00, 0xFE}, KOX_OK, 2, 3},
        {"null padding, lock and memory control first",
         {0x00, 0x01, 0x03, 0xA0, 0x0C, 0x34, 0x02, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0xFE},
         KOX_OK, 13, 0},
        {"three-byte length past the area", {0x03, 0xFF, 0x01, 0x00}, KOX_CARD_ERR_NDEF_FORMAT, 0, 0},
        {"terminator first", {0xFE, 0x03, 0x00}, KOX_CARD_ERR_NO_NDEF, 0, 0},
        {"blank", {0x00, 0x00, 0x00}, KOX_CARD_ERR_NO_NDEF, 0, 0},
        {"length past the area", {0x03, 0x05, 0xD0}, KOX_CARD_ERR_NDEF_FORMAT, 0, 0},
        {"proprietary TLV cut short", {0xFD, 0xFF, 0x00}, KOX_CARD_ERR_NDEF_FORMAT, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects 99, so a successful call that leaves either output unset fails the
        // comparison.
        size_t offset = 99, len = 99;
        EXPECT_EQ(kox_ndef_tlv_find(c.area.data(), c.area.size(), &offset, &len), c.rc);
        if (c.rc == KOX_OK) {
            EXPECT_EQ(offset, c.offset);
            EXPECT_EQ(len, c.len);
        }
    }
}

TEST(NdefTlv, WrapUsesTheLongLengthFrom255On) {
    // 254 and 255 sit on both sides of the switch from a one-byte length to FF plus two bytes.
    for (size_t len : {0u, 1u, 254u, 255u, 300u}) {
        SCOPED_TRACE(len);
        // Five spare bytes cover the worst case, a four-byte head and the terminator.
        Bytes msg(len, 0x5A), out(len + 5);
        size_t n = 0;
        ASSERT_EQ(kox_ndef_tlv_wrap(msg.data(), len, out.data(), out.size(), &n), KOX_OK);
        size_t head = len < 255 ? 2 : 4;
        ASSERT_EQ(n, head + len + 1);
        EXPECT_EQ(out[0], 0x03);
        // The long length is stored high byte first: 300 is 0x012C, giving FF 01 2C.
        if (head == 4) EXPECT_EQ(Bytes(out.begin() + 1, out.begin() + 4),
                                 (Bytes{0xFF, uint8_t(len >> 8), uint8_t(len)}));
        else EXPECT_EQ(out[1], len);
        EXPECT_EQ(out[n - 1], 0xFE);
        size_t offset = 0, found = 0;
        ASSERT_EQ(kox_ndef_tlv_find(out.data(), n, &offset, &found), KOX_OK);
        EXPECT_EQ(offset, head);
        EXPECT_EQ(found, len);
    }
    size_t n = 0;
    // Even when the buffer is refused, the size needed is reported: two head bytes, no data and
    // the terminator make 3.
    EXPECT_EQ(kox_ndef_tlv_wrap(nullptr, 0, nullptr, 0, &n), KOX_ERR_BUFFER_OVERFLOW);
    EXPECT_EQ(n, 3u);
}

TEST(MifareDirectory, NdefDirectoryMatchesNxpsLayoutByteForByte) {
    // Every sector to NDEF: CRC 14, info byte 01, then 03 E1 fifteen times.
    auto mad = kox::card::mad_for_ndef(16);
    Bytes expected{0x14, 0x01};
    for (int s = 1; s < 16; ++s) expected.insert(expected.end(), {0x03, 0xE1});
    EXPECT_EQ(Bytes(mad.begin(), mad.end()), expected);
    for (unsigned s = 1; s < 16; ++s) EXPECT_EQ(kox::card::mad_aid(mad, s), 0x03E1) << s;
    // Flipping one bit of an entry leaves the stored CRC in byte 0 stale, so a fresh calculation
    // has to differ from it.
    mad[5] ^= 1;
    EXPECT_NE(mad[0], kox::card::mad_crc(mad));
    // A MIFARE Mini has sectors 1..4 for NDEF, the rest free.
    auto mini = kox::card::mad_for_ndef(5);
    EXPECT_EQ(kox::card::mad_aid(mini, 4), 0x03E1);
    EXPECT_EQ(kox::card::mad_aid(mini, 5), 0x0000);
    EXPECT_EQ(mini[0], kox::card::mad_crc(mini));
}

} // namespace
