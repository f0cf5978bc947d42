// ATRs made up for contactless cards, checked against well-known values.
#include "atr.h"
#include "ifd_reader.h"

#include <gtest/gtest.h>

using namespace kox::ifd;
using Bytes = std::vector<uint8_t>;

// One case: an ATS as the card sends it and the whole ATR expected from its historical bytes.
// `what` labels a failure.
struct AtsCase {
    const char *what;
    Bytes ats;
    Bytes atr;
};

class AtrFromAts : public ::testing::TestWithParam<AtsCase> {};

TEST_P(AtrFromAts, CarriesTheHistoricalBytesAndTheCheckByte) {
    const AtsCase &c = GetParam();
    // The result is tested before it is dereferenced, since a refused ATS gives no value; an ATS
    // without historical bytes still gives an empty one.
    auto historical = ats_historical_bytes(c.ats);
    ASSERT_TRUE(historical) << c.what;
    EXPECT_EQ(atr_for_iso14443_4(*historical), c.atr) << c.what;
}

// In the first case TL 06 counts itself and T0 75 announces three interface bytes, so 77 81 02 are
// skipped and 80 is left. The ATR then has 81 for one historical byte, and its last byte is 81 ^
// 80 ^ 01 ^ 80 = 80.
INSTANTIATE_TEST_SUITE_P(
    Cards, AtrFromAts,
    ::testing::Values(AtsCase{"all interface bytes, one historical byte",
                              {0x06, 0x75, 0x77, 0x81, 0x02, 0x80},
                              {0x3B, 0x81, 0x80, 0x01, 0x80, 0x80}},
                      AtsCase{"interface bytes, no historical bytes",
                              {0x05, 0x78, 0x80, 0x70, 0x02},
                              {0x3B, 0x80, 0x80, 0x01, 0x01}},
                      AtsCase{"T0 only", {0x02, 0x08}, {0x3B, 0x80, 0x80, 0x01, 0x01}},
                      AtsCase{"TL alone", {0x01}, {0x3B, 0x80, 0x80, 0x01, 0x01}},
                      AtsCase{"TB1 only, three historical bytes",
                              {0x06, 0x20, 0x81, 0x4A, 0x43, 0x4F},
                              {0x3B, 0x83, 0x80, 0x01, 0x4A, 0x43, 0x4F,
                               0x83 ^ 0x80 ^ 0x01 ^ 0x4A ^ 0x43 ^ 0x4F}}));

// The count sits in the low four bits of the second ATR byte, so 15 is the most it can tell: 0x80
// | 15 = 0x8F. Of the 20 bytes given, 5 are dropped.
TEST(AtrFromAts, MoreThanFifteenHistoricalBytesAreCut) {
    Bytes historical(20, 0x11);
    Bytes atr = atr_for_iso14443_4(historical);
    ASSERT_EQ(atr.size(), 4u + 15u + 1u);
    EXPECT_EQ(atr[1], 0x8F);
    EXPECT_LE(atr.size(), kMaxAtrLen);
}

TEST(AtrFromAts, MalformedAtsIsRefused) {
    // In order: no TL, a TL of zero, a TL of 5 with two bytes there, a T0 that announces three
    // interface bytes where one follows, and a TL of 2 with T0 missing.
    const Bytes cases[] = {{}, {0x00}, {0x05, 0x78}, {0x03, 0x70, 0x01}, {0x02}};
    for (const Bytes &ats : cases) EXPECT_FALSE(ats_historical_bytes(ats)) << ats.size();
}

TEST(StorageCardAtr, NamesTheCardBySak) {
    const Bytes mifare_1k = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                             0x03, 0x06, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x6A};
    EXPECT_EQ(atr_for_storage_card(0x08), mifare_1k);
    EXPECT_EQ(storage_card_name(0x18), 0x0002);
    EXPECT_EQ(storage_card_name(0x00), 0x0003);
    EXPECT_EQ(storage_card_name(0x09), 0x0026);
    // A SAK without a name of its own gives 0 instead of failing.
    EXPECT_EQ(storage_card_name(0x11), 0x0000);
}

// Storage ATRs of the other standards, and the type B ATR.
TEST(StorageCardAtr, CarriesTheStandardAndTheName) {
    const Bytes label = atr_for_storage_card(StorageStandard::Iso15693, card_name::kUnknown);
    ASSERT_EQ(label.size(), 20u);
    EXPECT_EQ(label[12], 0x0B);
    // Taken from the 1K card's check byte 6A: XOR removes standard 03 and name 01 and puts in 0B;
    // the unknown name adds nothing.
    EXPECT_EQ(label[19], 0x6A ^ 0x03 ^ 0x01 ^ 0x0B);
    // The Ultralight ATR that PC/SC clients know.
    const Bytes ultralight = {0x3B, 0x8F, 0x80, 0x01, 0x80, 0x4F, 0x0C, 0xA0, 0x00, 0x00,
                              0x03, 0x06, 0x03, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x68};
    EXPECT_EQ(atr_for_storage_card(StorageStandard::Iso14443A, card_name::kUltralight), ultralight);
    EXPECT_EQ(atr_for_storage_card(StorageStandard::Iso14443B, card_name::kUnknown)[12], 0x07);
}

TEST(TypeBAtr, CarriesTheAtqbAndTheMbli) {
    const std::array<uint8_t, 4> app = {0x11, 0x22, 0x33, 0x44};
    const std::array<uint8_t, 3> info = {0x00, 0x81, 0x81};
    // Eight historical bytes, hence 88: four of application data, three of protocol info, and the
    // MBLI in the high half of the last. From 0x35 only 0x30 stays; the CID is dropped.
    Bytes atr = atr_for_type_b(app, info, 0x35); // MBLI 3, CID 5
    Bytes expected = {0x3B, 0x88, 0x80, 0x01, 0x11, 0x22, 0x33, 0x44, 0x00, 0x81, 0x81, 0x30};
    uint8_t tck = 0;
    // The check byte leaves out the leading 3B, so the loop starts at 1.
    for (size_t i = 1; i < expected.size(); ++i) tck ^= expected[i];
    expected.push_back(tck);
    EXPECT_EQ(atr, expected);
}

TEST(ExtendedLength, IsAnnouncedByTheCardCapabilities) {
    // After the category byte 80, object 73 holds three bytes, and bit 0x40 of the third one
    // decides. The next case has to step over object 31 to reach it.
    EXPECT_TRUE(announces_extended_length(Bytes{0x80, 0x73, 0xC0, 0x21, 0xC0}));
    EXPECT_TRUE(announces_extended_length(Bytes{0x80, 0x31, 0x80, 0x73, 0x00, 0x00, 0x40}));
    EXPECT_FALSE(announces_extended_length(Bytes{0x80, 0x73, 0x00, 0x00, 0x00}));
    EXPECT_FALSE(announces_extended_length(Bytes{0x80, 0x75, 0x00})); // object runs past the end
    EXPECT_FALSE(announces_extended_length(Bytes{0x4A, 0x43}));       // not compact-TLV
    // A zero fifth byte with more bytes behind it marks the extended form; in the short one below,
    // 0x10 is simply Le.
    EXPECT_TRUE(is_extended_apdu(Bytes{0x00, 0xB0, 0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_FALSE(is_extended_apdu(Bytes{0x00, 0xB0, 0x00, 0x00, 0x10}));
}
