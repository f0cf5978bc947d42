// The simulated ISO 14443 and MIFARE cards, driven through the reader
// model's commands on a virtual clock.
#include "model/cards/ultralight.h"
#include "model/iso14443_codes.h"
#include "model_harness.h"

namespace {

using namespace kox_test;
using Bytes = std::vector<uint8_t>;

// Each test gets a fresh fixture, and with it a new harness, reader and clock, so no card or
// session carries over. Tests put cards in with add(), may then alter the returned card, and send
// commands in an order that matters: a card answers according to the state the earlier commands
// left it in.
struct CardModel : ::testing::Test {
    ModelHarness h;

    // Builds a card of the given technology from its serial number: make_iso14443_card fills both
    // the memory and the ISO 14443 part. The reference returned is to the reader's own card,
    // looked up by id and not the local one, so a test can change the ATS, slot or memory
    // afterwards and the reader works with the change.
    Card &add(const std::string &id, Bytes snr, CardTech tech, bool in_field = true) {
        Card c;
        c.id = id;
        c.snr = std::move(snr);
        Iso14443Card iso;
        EXPECT_TRUE(make_iso14443_card(tech, c.snr, c.memory, iso)) << id;
        c.iso14443 = std::move(iso);
        h.reader.add_card(c);
        if (in_field) {
            h.reader.present(id, h.now);
            // run_until counts milliseconds from t0. Passing the time already elapsed lets the
            // arrival take effect without moving the clock on.
            h.run_until(int((h.now - h.t0) / Millis(1)));
        }
        return *h.reader.state().card(id);
    }
    // Status byte of a frame, 0 for success.
    static uint8_t status(const ReaderFrame &f) { return f.status.value_or(0); }
    // Checks the whole payload, not a prefix, so an extra or missing byte fails the test. The
    // command code is printed in hex to tell apart the many calls of one test.
    void expect_ok(uint16_t code, const Bytes &params, const Bytes &payload) {
        auto f = h.exec(code, params);
        EXPECT_EQ(status(f), 0) << std::hex << code;
        EXPECT_EQ(f.payload, payload) << std::hex << code;
    }
    // Compares the status alone; whatever payload comes along is not looked at.
    void expect_status(uint16_t code, const Bytes &params, uint8_t st) {
        EXPECT_EQ(status(h.exec(code, params)), st) << std::hex << code;
    }
    // Puts the APDU's length in front, high byte first: a 7-byte APDU goes out as 00 07 and then
    // its bytes. The reader status must be 0 even when the card refuses the APDU, because the
    // refusal travels in the last two bytes of the returned payload, for instance 6A 82.
    Bytes apdu(Bytes a) {
        Bytes p{uint8_t(a.size() >> 8), uint8_t(a.size())};
        p.insert(p.end(), a.begin(), a.end());
        auto f = h.exec(code_named("Iso14L4.ExchangeAPDU"), p);
        EXPECT_EQ(status(f), 0);
        return f.payload;
    }
};

// The top two bits of the first ATQA byte give the UID size: 0x04 for 4 bytes, 0x44 for 7 and 0x84
// for 10. A first Select parameter of 0 runs all cascade levels in one command and returns the
// complete UID.
TEST_F(CardModel, TypeACardsOfEveryUidSizeAnswerRequestAndSelect) {
    struct Case {
        Bytes uid;
        uint8_t atqa0;
    };
    int n = 0;
    for (const Case &c : {Case{{0x11, 0x22, 0x33, 0x44}, 0x04}, Case{{1, 2, 3, 4, 5, 6, 7}, 0x44},
                          Case{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0x84}}) {
        std::string id = "a" + std::to_string(n++);
        add(id, c.uid, CardTech::Iso14443A);
        expect_ok(code_named("Iso14a.RequestLegacy"), {0}, {c.atqa0, 0x00});
        // The answer is the SAK, here 0x00, then the UID length and the UID without any cascade
        // tag.
        Bytes answer{0x00, uint8_t(c.uid.size())};
        answer.insert(answer.end(), c.uid.begin(), c.uid.end());
        expect_ok(code_named("Iso14a.Select"), {0, 0}, answer);
        // The next card has to be alone in the field, or its request and select would be mixed
        // with this one's.
        h.reader.remove(id, h.now);
    }
}

// A 10-byte UID needs three levels. Levels 1 and 2 carry the tag 0x88 and three UID bytes each,
// level 3 the last four, so 3 + 3 + 4 = 10. SAK 0x04 says that more UID follows, and 0x00 ends the
// cascade.
TEST_F(CardModel, CascadeLevelsOneByOneCarryTheCascadeTagAndUidIncompleteSak) {
    add("a", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, CardTech::Iso14443A);
    expect_ok(code_named("Iso14a.RequestLegacy"), {1}, {0x84, 0x00});
    expect_status(code_named("Iso14a.Select"), {2, 0}, st::Iso14aErrNoTag); // level 1 first
    expect_ok(code_named("Iso14a.Select"), {1, 0}, {0x04, 4, 0x88, 1, 2, 3});
    expect_ok(code_named("Iso14a.Select"), {2, 0}, {0x04, 4, 0x88, 4, 5, 6});
    expect_ok(code_named("Iso14a.Select"), {3, 0}, {0x00, 4, 7, 8, 9, 10});
    expect_ok(code_named("Iso14a.Halt"), {}, {});
    // The first Halt took the card out of the active state, so a second one finds nobody to halt.
    expect_status(code_named("Iso14a.Halt"), {}, st::Iso14aErrNoTag);
}

// The first UID bytes are 0x10 and 0x13, which differ first in bit 0, the bit sent first on the
// air. The ATQA is the same for both cards, so the request alone does not show that there are two.
TEST_F(CardModel, SeveralCardsAreResolvedByKnownBitsAndHalt) {
    add("low", {0x10, 0x00, 0x00, 0x01}, CardTech::Iso14443A);
    add("high", {0x13, 0x00, 0x00, 0x02}, CardTech::Iso14443A);
    expect_ok(code_named("Iso14a.RequestLegacy"), {0}, {0x04, 0x00});
    // Bit 0 of the first byte tells them apart; unknown bits go to the smaller UID.
    expect_ok(code_named("Iso14a.Select"), {0, 1, 0x01}, {0, 4, 0x13, 0, 0, 2});
    // A new request brings both cards back to where they can be selected. With no known bits
    // given, 0x10 wins over 0x13.
    expect_ok(code_named("Iso14a.RequestLegacy"), {0}, {0x04, 0x00});
    expect_ok(code_named("Iso14a.Select"), {0, 0}, {0, 4, 0x10, 0, 0, 1});
    expect_ok(code_named("Iso14a.Halt"), {}, {});
    // The first card is halted and ignores a plain request, so the same Select with no known bits
    // now finds the other one.
    expect_ok(code_named("Iso14a.RequestLegacy"), {0}, {0x04, 0x00});
    expect_ok(code_named("Iso14a.Select"), {0, 0}, {0, 4, 0x13, 0, 0, 2});
    expect_ok(code_named("Iso14a.Halt"), {}, {});
    expect_status(code_named("Iso14a.RequestLegacy"), {0}, st::Iso14aErrNoTag);
    expect_ok(code_named("Iso14a.RequestLegacy"), {1},
              {0x04, 0x00}); // wake-up reaches halted cards
    // 80 known bits are a full 10-byte UID and the highest count accepted. Neither card matches,
    // hence no tag; 81 bits are refused as a malformed command although the 11 bytes they need are
    // supplied.
    expect_status(code_named("Iso14a.Select"), {0, 80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  st::Iso14aErrNoTag);
    expect_status(code_named("Iso14a.Select"), {0, 81, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                  st::Iso14aErrFrame);
}

// The memory card has the smaller UID, so a Select without known bits takes it first. This lets
// one test cover both a card without layer 4 and one with it.
TEST_F(CardModel, RatsAnswersTheConfiguredAtsAndPpsFollowsTa1) {
    Card &card = add("l4", {0xA1, 0xA2, 0xA3, 0xA4}, CardTech::Iso14443_4A);
    // TL is 5 and counts itself. T0 0x78 announces TA, TB and TC, and TA is 0x80: its rate bits
    // are all zero, so no higher bit rate is offered. The last PPS below depends on that.
    card.iso14443->ats = {0x05, 0x78, 0x80, 0x70, 0x02};
    add("mem", {0x01, 0x01, 0x01, 0x01}, CardTech::Iso14443A);
    expect_ok(code_named("Iso14a.RequestLegacy"), {0}, {0x04, 0x00});
    expect_ok(code_named("Iso14a.Select"), {0, 0}, {0x00, 4, 1, 1, 1, 1});
    // The selected card answered with SAK 0x00, which has no layer 4 bit, so it cannot be asked
    // for an ATS.
    expect_status(code_named("Iso14a.RequestATS"), {0x50}, st::Iso14aErrCardNotSupported);
    expect_ok(code_named("Iso14a.RequestLegacy"), {0}, {0x04, 0x00});
    // Eight known bits, 0xA1, steer the selection past the smaller UID. SAK 0x20 marks the card as
    // speaking layer 4.
    expect_ok(code_named("Iso14a.Select"), {0, 8, 0xA1}, {0x20, 4, 0xA1, 0xA2, 0xA3, 0xA4});
    // The low half of 0x51 is the CID, here 1, and the PPS commands that follow must name the same
    // one.
    expect_ok(code_named("Iso14a.RequestATS"), {0x51}, {0x05, 0x78, 0x80, 0x70, 0x02});
    expect_status(code_named("Iso14a.PerformPPS"), {0, 0}, st::Iso14aErrNoTag); // CID 1 was taken
    expect_ok(code_named("Iso14a.PerformPPS"), {1, 0}, {});
    // The right CID, but 0x05 asks for a higher rate in both directions, which TA does not offer.
    expect_status(code_named("Iso14a.PerformPPS"), {1, 0x05}, st::Iso14aErrCardNotSupported);
}

// Walks one card through the states in which a block can be refused: not selected, selected
// without a login, logged in to another sector, and logged out by a failed login. Sector 1 is
// blocks 4 to 7, with its keys in block 7.
TEST_F(CardModel, MifareClassicNeedsTheSectorKeyForEveryBlock) {
    Card &card = add("m", {0xDE, 0xAD, 0xBE, 0xEF}, CardTech::MifareClassic1k);
    Bytes key_b{1, 2, 3, 4, 5, 6};
    // Key B is the last 6 bytes of the 16-byte trailer, so it starts at byte 7 * 16 + 10 = 122.
    // Changing it makes the two keys of the sector differ, and a mix-up of A and B shows.
    std::copy(key_b.begin(), key_b.end(), card.memory.begin() + 7 * 16 + 10); // sector 1, key B
    Bytes ff(6, 0xFF);
    expect_status(code_named("Mif.Read"), {4}, st::MifErrNoTag);
    // The Mif commands return the two ATQA bytes high byte first: 00 04 here, where
    // Iso14a.RequestLegacy gives 04 00.
    expect_ok(code_named("Mif.Request"), {0x26}, {0x00, 0x04});
    expect_ok(code_named("Mif.Anticoll"), {0, 0, 0, 0, 0}, {0xDE, 0xAD, 0xBE, 0xEF});
    // The first parameter is the number of known bits. A 4-byte UID has 32, so 33 is out of range.
    expect_status(code_named("Mif.Anticoll"), {33, 0, 0, 0, 0}, st::MifErrBitcount);
    expect_ok(code_named("Mif.Select"), {0xDE, 0xAD, 0xBE, 0xEF}, {0x08});
    // The card is selected now, so the same read fails for want of a login and no longer for want
    // of a card.
    expect_status(code_named("Mif.Read"), {4}, st::MifErrNotauth);
    // 0x60 logs in with key A. The block number stands for its whole sector: logging in at block 4
    // opens block 5 as well.
    Bytes auth{0x60, 4};
    auth.insert(auth.end(), ff.begin(), ff.end());
    expect_ok(code_named("Mif.AuthUser"), auth, {});
    Bytes block(16, 0x5A);
    Bytes write{5};
    write.insert(write.end(), block.begin(), block.end());
    expect_ok(code_named("Mif.Write"), write, {});
    expect_ok(code_named("Mif.Read"), {5}, block);
    expect_status(code_named("Mif.Read"), {8}, st::MifErrNotauth); // another sector
    // The expected trailer keeps zeros for key A and takes the other 10 bytes, access bits and key
    // B, from the card's memory. Key B is therefore expected to be readable here.
    Bytes trailer(16, 0);
    std::copy(card.memory.begin() + 7 * 16 + 6, card.memory.begin() + 8 * 16, trailer.begin() + 6);
    expect_ok(code_named("Mif.Read"), {7}, trailer); // key A reads as zeros
    // 0x61 selects key B, and 0xFF bytes no longer match it.
    Bytes wrong{0x61, 4};
    wrong.insert(wrong.end(), ff.begin(), ff.end());
    expect_status(code_named("Mif.AuthUser"), wrong, st::MifErrAuth);
    // A failed login also ends the earlier one: block 5 was readable before it and is not now.
    expect_status(code_named("Mif.Read"), {5}, st::MifErrNotauth);
    // Block 6 instead of 4 shows again that any block of the sector can be named.
    Bytes right{0x61, 6};
    right.insert(right.end(), key_b.begin(), key_b.end());
    expect_ok(code_named("Mif.AuthUser"), right, {});
    expect_ok(code_named("Mif.Read"), {5}, block);
    Bytes auth0{0x60, 0};
    auth0.insert(auth0.end(), ff.begin(), ff.end());
    expect_ok(code_named("Mif.AuthUser"), auth0, {});
    // Block 0 is refused even after a login to sector 0 with the right key, so the error is a
    // write error and not a missing login.
    write[0] = 0;
    expect_status(code_named("Mif.Write"), write, st::MifErrWrite); // manufacturer block
    h.reader.remove("m", h.now);
    expect_status(code_named("Mif.Read"), {1}, st::MifErrNoTag);
}

// Each card's slot is set by hand so that the outcome does not depend on how slots would be
// chosen. Equal slots collide; different ones give one answer entry per card.
TEST_F(CardModel, TypeBCardsAnswerInSlotsAndCollideInOne) {
    Card &one = add("b1", {0xB0, 0, 0, 0x01}, CardTech::Iso14443B);
    Card &two = add("b2", {0xB0, 0, 0, 0x02}, CardTech::Iso14443B);
    one.iso14443->slot = 0;
    two.iso14443->slot = 0;
    expect_status(code_named("Iso14b.Request"), {0x00, 0x00}, st::Iso14bErrCollision);
    two.iso14443->slot = 1;
    auto f = h.exec(code_named("Iso14b.Request"), {0x02, 0x00}); // 4 slots
    ASSERT_EQ(status(f), 0);
    // One count byte and two entries of 11: a 4-byte PUPI, 4 bytes of application data and 3 of
    // protocol info, so 1 + 2 * 11 = 23. The checks below read the first entry, which starts at
    // index 1.
    ASSERT_EQ(f.payload.size(), 23u);
    EXPECT_EQ(f.payload[0], 2);
    EXPECT_EQ(Bytes(f.payload.begin() + 1, f.payload.begin() + 5), (Bytes{0xB0, 0, 0, 1}));
    EXPECT_EQ(Bytes(f.payload.begin() + 9, f.payload.begin() + 12), (Bytes{0x00, 0x81, 0x81}));
    // Gives the card something to say in its Attrib answer: the payload ends with the number of
    // these bytes, 2, and the bytes themselves.
    two.iso14443->hlr = {0xAB, 0xCD};
    expect_ok(code_named("Iso14b.Attrib"), {0xB0, 0, 0, 2, 0x00, 0x05, 0x01, 0x03, 0x07},
              {0x03, 0x81, 2, 0xAB, 0xCD});
    expect_ok(code_named("Iso14b.Halt"), {0xB0, 0, 0, 1}, {});
    // No card has this PUPI, so nobody confirms the Halt.
    expect_status(code_named("Iso14b.Halt"), {0xB0, 0, 0, 9}, st::Iso14bErrNoTag);
    f = h.exec(code_named("Iso14b.Request"), {0x02, 0x00});
    EXPECT_EQ(f.payload.size(), 12u); // the halted card is silent, the active one answers again
    // 0x0A is the 0x02 used before plus bit 3, which turns the request into a wake-up.
    f = h.exec(code_named("Iso14b.Request"), {0x0A, 0x00});
    EXPECT_EQ(f.payload.size(), 23u);                                    // wake-up reaches it
    expect_status(code_named("Iso14b.Request"), {0x00, 0x30}, st::Iso14bErrNoTag); // other AFI
    expect_status(code_named("Iso14b.Attrib"), {0xB0, 0, 0, 2, 0x00, 0x05, 0x02, 0x00},
                  st::Iso14bErrFrame);
}

// The APDUs form one conversation. The selected application, the current file and the PIN state
// carry over from one line to the next, so moving a line changes the expected answers.
TEST_F(CardModel, Layer4CardRunsItsApduApplication) {
    add("l4", {0xA1, 0xA2, 0xA3, 0xA4}, CardTech::Iso14443_4A);
    // No card has been activated for layer 4 yet, so the APDU has nowhere to go.
    expect_status(code_named("Iso14L4.ExchangeAPDU"), {0, 4, 0, 0xA4, 4, 0}, st::Iso14L4ErrNoTag);
    expect_ok(code_named("Iso14a.RequestLegacy"), {0}, {0x04, 0x00});
    expect_ok(code_named("Iso14a.Select"), {0, 0}, {0x20, 4, 0xA1, 0xA2, 0xA3, 0xA4});
    const Bytes ats{0x0A, 0x78, 0x33, 0x80, 0x02, 0x80, 0x53, 'K', 'O', 'X'};
    expect_ok(code_named("Iso14a.RequestATS"), {0x50}, ats);
    // The historical bytes after TL, T0, TA, TB, TC are compact-TLV as
    // ISO/IEC 7816-4 reads them (what PC/SC tools decode from the ATR):
    // category 0x80, then tag-length bytes whose data ends with the bytes.
    Bytes historical(ats.begin() + 5, ats.end());
    ASSERT_FALSE(historical.empty());
    EXPECT_EQ(historical[0], 0x80);
    // Index 0 is the category byte. The object byte 0x53 has length 3 in its low half, so the
    // index moves from 1 to 1 + 1 + 3 = 5, exactly the number of historical bytes.
    size_t at = 1;
    while (at < historical.size()) at += 1 + (historical[at] & 0x0F);
    EXPECT_EQ(at, historical.size()) << "a compact-TLV object runs past the historical bytes";
    // An application id that is not on the card gives 6A 82, and no application is selected
    // afterwards.
    EXPECT_EQ(apdu({0x00, 0xA4, 0x04, 0x00, 0x02, 0xF0, 0x00}), (Bytes{0x6A, 0x82}));
    // P1 0x81 names short file 1, yet without a selected application there is no file to read,
    // hence 69 86. The same kind of read succeeds two lines further down.
    EXPECT_EQ(apdu({0x00, 0xB0, 0x81, 0x00, 0x04}), (Bytes{0x69, 0x86}));
    EXPECT_EQ(apdu({0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01}), (Bytes{0x90, 0}));
    EXPECT_EQ(apdu({0x00, 0xB0, 0x81, 0x00, 0x03}), (Bytes{'K', 'O', 'X', 0x90, 0}));
    // Selection by file id: 01 09 does not exist, and 01 01 becomes the current file for the reads
    // and updates that follow.
    EXPECT_EQ(apdu({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x01, 0x09}), (Bytes{0x6A, 0x82}));
    EXPECT_EQ(apdu({0x00, 0xA4, 0x02, 0x0C, 0x02, 0x01, 0x01}), (Bytes{0x90, 0}));
    // Writing needs a verified PIN, so the same kind of update fails here and succeeds after the
    // second VERIFY. Reading did not need it.
    EXPECT_EQ(apdu({0x00, 0xD6, 0x00, 0x00, 0x01, 0x6B}), (Bytes{0x69, 0x82}));
    EXPECT_EQ(apdu({0x00, 0x20, 0x00, 0x80, 0x02, '1', '2'}), (Bytes{0x63, 0x00}));
    EXPECT_EQ(apdu({0x00, 0x20, 0x00, 0x80, 0x04, '1', '2', '3', '4'}), (Bytes{0x90, 0}));
    EXPECT_EQ(apdu({0x00, 0xD6, 0x00, 0x00, 0x01, 'k'}), (Bytes{0x90, 0}));
    // Reads back the one byte just written and its unchanged neighbour.
    EXPECT_EQ(apdu({0x00, 0xB0, 0x00, 0x00, 0x02}), (Bytes{'k', 'O', 0x90, 0}));
    // P1 and P2 form the offset, 0x41 = 65, which lies outside the file.
    EXPECT_EQ(apdu({0x00, 0xB0, 0x00, 0x41, 0x01}), (Bytes{0x6B, 0x00}));
    // 8 challenge bytes and the 2 status bytes. Without the expected length at the end, the next
    // line, the card answers 67 00.
    EXPECT_EQ(apdu({0x00, 0x84, 0x00, 0x00, 0x08}).size(), 10u);
    EXPECT_EQ(apdu({0x00, 0x84, 0x00, 0x00}), (Bytes{0x67, 0x00}));
    // Three bytes are less than the 4-byte APDU header. The two lines after this one try an
    // unknown instruction and an unknown class.
    EXPECT_EQ(apdu({0x00, 0xB0, 0x00}), (Bytes{0x67, 0x00}));
    EXPECT_EQ(apdu({0x00, 0xCA, 0x00, 0x00, 0x00}), (Bytes{0x6D, 0x00}));
    EXPECT_EQ(apdu({0x80, 0xB0, 0x00, 0x00, 0x00}), (Bytes{0x6E, 0x00}));
    // The length says 5 but 2 bytes follow. The reader itself refuses this, so the error is a
    // reader status and not a pair of card status bytes.
    expect_status(code_named("Iso14L4.ExchangeAPDU"), {0, 5, 0x00, 0xB0}, st::Iso14L4ErrCmd);
    expect_ok(code_named("Iso14L4.Deselect"), {}, {});
    expect_status(code_named("Iso14L4.ExchangeAPDU"), {0, 4, 0, 0xA4, 4, 0}, st::Iso14L4ErrNoTag);
}

// For type B it is Attrib, not RATS, that opens the layer 4 session; the card application behind
// it answers the same SELECT in the same way.
TEST_F(CardModel, TypeBCardTakesApdusAfterAttrib) {
    add("b", {0xB1, 0xB2, 0xB3, 0xB4}, CardTech::Iso14443B);
    expect_status(code_named("Iso14L4.ExchangeAPDU"), {0, 4, 0, 0xA4, 4, 0}, st::Iso14L4ErrNoTag);
    // Sent for its effect on the card; the answer itself is checked in other tests.
    h.exec(code_named("Iso14b.Request"), {0x00, 0x00});
    expect_ok(code_named("Iso14b.Attrib"), {0xB1, 0xB2, 0xB3, 0xB4, 0, 5, 1, 0}, {});
    EXPECT_EQ(apdu({0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01}), (Bytes{0x90, 0}));
}

// The parameters are a flag byte, a 2-byte length, a 2-byte timeout in milliseconds and the frame.
// A speed byte may stand before the frame and shows as one byte more than the length accounts for.
// In bit mode the length counts bits.
TEST_F(CardModel, TransparentFramesReachTheCards) {
    Card &mem = add("u", {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66}, CardTech::Iso14443A);
    // Byte i holds the value i, so a read shows by its data which address it came from.
    for (size_t i = 0; i < mem.memory.size(); ++i) mem.memory[i] = uint8_t(i);
    // REQA: a 7-bit short frame in bit mode.
    expect_ok(code_named("Iso14a.TransparentCmd"), {0x13, 0, 7, 0, 200, 0x00, 0x26},
              {0, 2, 0, 16, 0x44, 0x00});
    // Anticollision and select of cascade level 1, then level 2, byte mode.
    expect_ok(code_named("Iso14a.TransparentCmd"), {0x03, 0, 2, 0, 200, 0x93, 0x20},
              {0, 5, 0x88, 0x04, 0x11, 0x22, 0x88 ^ 0x04 ^ 0x11 ^ 0x22});
    // The byte at the end is the XOR of the four before it, which a card checks before it accepts
    // the selection. SAK 0x04 asks for the next cascade level.
    expect_ok(code_named("Iso14a.TransparentCmd"),
              {0x03, 0, 7, 0, 200, 0x93, 0x70, 0x88, 0x04, 0x11, 0x22, 0x88 ^ 0x04 ^ 0x11 ^ 0x22},
              {0, 1, 0x04});
    expect_ok(code_named("Iso14a.TransparentCmd"),
              {0x03, 0, 7, 0, 200, 0x95, 0x70, 0x33, 0x44, 0x55, 0x66, 0x33 ^ 0x44 ^ 0x55 ^ 0x66},
              {0, 1, 0x00});
    // READ page 2: 16 bytes from byte 8; no speed byte this time.
    Bytes expect{0, 16};
    for (uint8_t i = 8; i < 24; ++i) expect.push_back(i);
    expect_ok(code_named("Iso14a.TransparentCmd"), {0x03, 0, 2, 0, 200, 0x30, 0x02}, expect);
    // A frame nobody answers costs the transparent timeout.
    h.send(code_named("Iso14a.TransparentCmd"), {0x03, 0, 1, 0, 100, 0x00, 0x77});
    // One millisecond short of the 100 given in the command, the reader must still be waiting; the
    // next step reaches the limit.
    h.run_until(int((h.now - h.t0) / Millis(1)) + 99);
    EXPECT_TRUE(h.frames().empty());
    h.run_until(int((h.now - h.t0) / Millis(1)) + 1);
    auto f = h.frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(status(f[0]), st::Iso14aErrNoTag);
    // Four frame bytes are announced and one is present, so the command fails without waiting for
    // a card.
    expect_status(code_named("Iso14a.TransparentCmd"), {0x03, 0, 4, 0, 200, 0x30},
                  st::Iso14aErrFrame);
    // Two cards answering anticollision at once collide.
    add("v", {0x05, 0x11, 0x22, 0x33}, CardTech::Iso14443A);
    // 0x52 is the wake-up frame. It reaches the card selected earlier as well as the new one, so
    // both take part in the anticollision that follows.
    h.exec(code_named("Iso14a.TransparentCmd"), {0x13, 0, 7, 0, 200, 0x00, 0x52});
    expect_status(code_named("Iso14a.TransparentCmd"), {0x03, 0, 2, 0, 200, 0x00, 0x93, 0x20},
                  st::Iso14aErrCollision);
}

// Plays a whole type B session in raw frames: request, Attrib, one APDU in a layer 4 block, and
// the deselect.
TEST_F(CardModel, TransparentTypeBAndLayer4Blocks) {
    add("b", {0xB1, 0xB2, 0xB3, 0xB4}, CardTech::Iso14443B);
    expect_ok(code_named("Iso14b.TransparentCmd"), {0x03, 0, 3, 0, 200, 0x00, 0x05, 0x00, 0x00},
              {0, 12, 0x50, 0xB1, 0xB2, 0xB3, 0xB4, 0, 0, 0, 0, 0x00, 0x81, 0x81});
    expect_ok(code_named("Iso14b.TransparentCmd"),
              {0x03, 0, 9, 0, 200, 0x1D, 0xB1, 0xB2, 0xB3, 0xB4, 0x00, 0x08, 0x01, 0x00},
              {0, 1, 0x00});
    // 0x02 is the header of an information block with block number 0; the SELECT APDU follows. The
    // card's answer repeats that header before 90 00.
    Bytes select{0x02, 0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01};
    Bytes req{0x03, 0, uint8_t(select.size()), 0, 200};
    req.insert(req.end(), select.begin(), select.end());
    expect_ok(code_named("Iso14b.TransparentCmd"), req, {0, 3, 0x02, 0x90, 0x00});
    // 0xC2 is the deselect block, which the card confirms by sending it back. Layer 4 is closed
    // afterwards, as the last check shows.
    expect_ok(code_named("Iso14b.TransparentCmd"), {0x03, 0, 1, 0, 200, 0xC2}, {0, 1, 0xC2});
    expect_status(code_named("Iso14L4.ExchangeAPDU"), {0, 4, 0, 0xA4, 4, 0}, st::Iso14L4ErrNoTag);
}

// These commands need no card. The type A and type B settings are stored apart: setting one leaves
// the other at 00 00. Parameter lists that are too short are refused.
TEST_F(CardModel, TransparentSettingsAndSetupAreKeptAsSent) {
    expect_ok(code_named("Iso14a.SetTransparentSetting"), {0x34, 0x12}, {});
    expect_ok(code_named("Iso14a.GetTransparentSetting"), {}, {0x34, 0x12});
    expect_ok(code_named("Iso14b.GetTransparentSetting"), {}, {0x00, 0x00});
    expect_status(code_named("Iso14b.SetTransparentSetting"), {0x34}, st::Iso14bErrFrame);
    expect_ok(code_named("Iso14L4.SetupAPDU"), {0x0C, 0, 0, 0x55, 0}, {});
    expect_status(code_named("Iso14L4.SetupAPDU"), {0x0C}, st::Iso14L4ErrCmd);
}

TEST_F(CardModel, LeavingTheFieldOrAResetForgetsTheSession) {
    add("m", {0xDE, 0xAD, 0xBE, 0xEF}, CardTech::MifareClassic1k);
    expect_ok(code_named("Mif.Request"), {0x52}, {0x00, 0x04});
    expect_ok(code_named("Mif.Select"), {0xDE, 0xAD, 0xBE, 0xEF}, {0x08});
    h.reader.remove("m", h.now);
    // The card goes and returns at the same instant, so no time passes, and yet its state must be
    // gone.
    h.reader.present("m", h.now);
    h.run_until(int((h.now - h.t0) / Millis(1)));
    expect_status(code_named("Mif.Select"), {0xDE, 0xAD, 0xBE, 0xEF},
                  st::MifErrNoTag); // needs a request
    expect_ok(code_named("Mif.Request"), {0x52}, {0x00, 0x04});
    expect_ok(code_named("Mif.Select"), {0xDE, 0xAD, 0xBE, 0xEF}, {0x08});
    // The card stays in the field through the reset. Reading reports no tag rather than a missing
    // login, so the selection is gone too.
    h.exec(code_named("Sys.Reset"));
    expect_status(code_named("Mif.Read"), {1}, st::MifErrNoTag);
}

} // namespace

namespace {

// VHL.Select alone prepares the card for APDUs: no request, selection or RATS is sent by hand.
TEST_F(CardModel, VhlExchangeApduReachesTheSelectedCardsApplication) {
    add("l4", {0xA1, 0xA2, 0xA3, 0xA4}, CardTech::Iso14443_4A);
    ASSERT_EQ(status(h.exec(code_named("VHL.Select"), {0, 0, 0, 0})), 0);
    // The APDU's length stands in bytes 1 and 2, high byte first: 00 0A for the 10 bytes that
    // follow.
    Bytes select{0x00, 0x00, 0x0A, 0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01};
    // The answer: the response APDU's length (2 bytes), then the response APDU.
    expect_ok(code_named("VHL.ExchangeAPDU"), select, {0x00, 0x02, 0x90, 0x00});
    expect_ok(code_named("VHL.ExchangeAPDU"), {0x00, 0x00, 0x05, 0x00, 0xB0, 0x81, 0x00, 0x03},
              {0x00, 0x05, 'K', 'O', 'X', 0x90, 0x00});
}

} // namespace

namespace {

using kox::sim::kUltralightPageSize;

// Pads the data to the size the command demands, so the result has 17 bytes: the page number and
// 16 data bytes.
Bytes page_write(uint8_t page, Bytes data) {
    Bytes params{page};
    data.resize(16, 0); // Mif.Write takes 16 bytes; a page keeps the first 4
    params.insert(params.end(), data.begin(), data.end());
    return params;
}

} // namespace

// Runs the same steps on four memory sizes. The order matters, because the lock bits set near the
// end cannot be cleared, and page 5 has to be written before it is locked.
TEST_F(CardModel, UltralightFamilyHasItsPagesLocksAndVersion) {
    struct Kind {
        CardTech tech;
        size_t pages;
        // Size byte of the capability container, in units of 8 bytes: 0x12 = 18 stands for 144
        // bytes.
        uint8_t cc_size;
        std::optional<uint8_t> storage_size; // GET_VERSION byte 6
    };
    const Bytes uid = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    int n = 0;
    for (const Kind &k : {Kind{CardTech::MifareUltralight, 16, 0x06, std::nullopt},
                          Kind{CardTech::Ntag213, 45, 0x12, 0x0F},
                          Kind{CardTech::Ntag215, 135, 0x3E, 0x11},
                          Kind{CardTech::Ntag216, 231, 0x6D, 0x13}}) {
        SCOPED_TRACE(n);
        const std::string id = "u" + std::to_string(n++);
        Card &card = add(id, uid, k.tech);
        ASSERT_EQ(card.memory.size(), k.pages * kUltralightPageSize);
        // The request has to come first, since a card that was only presented does not take part
        // in a Select.
        h.exec(code_named("Iso14a.RequestLegacy"), {1});
        Bytes select = {0x00, 7};
        select.insert(select.end(), uid.begin(), uid.end());
        expect_ok(code_named("Iso14a.Select"), {0, 0}, select);
        // UID, check bytes, clear locks, the capability container.
        Bytes head = {0x04, 0x11, 0x22, 0x88 ^ 0x04 ^ 0x11 ^ 0x22, 0x33, 0x44, 0x55, 0x66,
                      0x33 ^ 0x44 ^ 0x55 ^ 0x66, 0x48, 0x00, 0x00, 0xE1, 0x10, k.cc_size, 0x00};
        expect_ok(code_named("Mif.Read"), {0}, head);
        expect_ok(code_named("Mif.Write"), page_write(4, {0xDE, 0xAD, 0xBE, 0xEF}), {});
        Bytes user(16, 0);
        // The temporary vector lives until the end of the statement, so the iterator into it stays
        // valid during the copy.
        std::copy_n(Bytes{0xDE, 0xAD, 0xBE, 0xEF}.begin(), 4, user.begin());
        expect_ok(code_named("Mif.Read"), {4}, user);
        // Page 1 holds part of the UID and cannot be written. The two checks after it use the
        // first page number past the end, once for a write and once for a read.
        expect_status(code_named("Mif.Write"), page_write(1, {1, 2, 3, 4}), st::MifErrWrite);
        expect_status(code_named("Mif.Write"), page_write(uint8_t(k.pages), {1, 2, 3, 4}),
                      st::MifErrWrite);
        expect_status(code_named("Mif.Read"), {uint8_t(k.pages)}, st::MifErrRead);
        // The last pages roll over to page 0.
        auto tail = h.exec(code_named("Mif.Read"), {uint8_t(k.pages - 1)});
        ASSERT_EQ(tail.payload.size(), 16u);
        // A read returns four pages. Starting at the last one, bytes 4 to 15 are pages 0 to 2,
        // which is the head without its fourth page.
        EXPECT_EQ(Bytes(tail.payload.begin() + 4, tail.payload.end()), Bytes(head.begin(), head.end() - 4));
        // Raw frames: WRITE is acknowledged, GET_VERSION answered by NTAG only.
        expect_ok(code_named("Iso14a.TransparentCmd"), {0x03, 0, 6, 0, 50, 0xA2, 5, 9, 8, 7, 6},
                  {0, 1, 0x0A});
        expect_ok(code_named("Iso14a.TransparentCmd"), {0x03, 0, 6, 0, 50, 0xA2, 0, 9, 8, 7, 6},
                  {0, 1, 0x00});
        // As a raw frame, 0x60 is GET_VERSION, not the key A login it means in Mif.AuthUser.
        h.send(code_named("Iso14a.TransparentCmd"), {0x03, 0, 1, 0, 50, 0x60});
        h.run_until(int((h.now - h.t0) / Millis(1)) + 50); // silence costs the timeout
        auto version = h.frames();
        ASSERT_EQ(version.size(), 1u);
        if (k.storage_size) {
            EXPECT_EQ(version[0].payload,
                      (Bytes{0, 8, 0x00, 0x04, 0x04, 0x02, 0x01, 0x00, *k.storage_size, 0x03}));
        } else {
            EXPECT_EQ(status(version[0]), st::Iso14aErrNoTag) << "an Ultralight stays silent";
        }
        // Static lock bits: page 5 locked (lock byte 0 bit 5) refuses writes;
        // the lock bytes and the capability container only gain bits.
        expect_ok(code_named("Mif.Write"), page_write(2, {0xFF, 0xFF, 0x20, 0x00}), {});
        // Byte 2 of page 2 is lock byte 0, and 0x20 sets its bit 5. The same page took a write a
        // few steps earlier.
        expect_status(code_named("Mif.Write"), page_write(5, {1, 2, 3, 4}), st::MifErrWrite);
        expect_ok(code_named("Mif.Write"), page_write(2, {0, 0, 0x00, 0x00}), {});
        expect_ok(code_named("Mif.Write"), page_write(3, {0x00, 0x00, 0x00, 0x01}), {});
        auto locks = h.exec(code_named("Mif.Read"), {2});
        // The zeros written to pages 2 and 3 cleared nothing: 0x20, 0xE1, 0x10 and the size byte
        // are still there, and the last byte gained its 1. The two FF bytes had no effect on the
        // check byte and 0x48.
        EXPECT_EQ(Bytes(locks.payload.begin(), locks.payload.begin() + 8),
                  (Bytes{0x33 ^ 0x44 ^ 0x55 ^ 0x66, 0x48, 0x20, 0x00, 0xE1, 0x10, k.cc_size, 0x01}));
        // All four cards share one UID, so two of them in the field could not be told apart.
        h.reader.remove(id, h.now);
    }
}

// The 4k card has 32 sectors of 4 blocks, which is 128 blocks, and then 8 sectors of 16. Sector 36
// therefore starts at 128 + 4 * 16 = 192.
TEST_F(CardModel, Mifare4kAndMiniHaveTheirSectors) {
    Card &big = add("k4", {0x4A, 0x4B, 0x4C, 0x4D}, CardTech::MifareClassic4k);
    ASSERT_EQ(big.memory.size(), 256u * 16);
    expect_ok(code_named("Mif.Request"), {0x52}, {0x00, 0x02});
    expect_ok(code_named("Mif.Select"), {0x4A, 0x4B, 0x4C, 0x4D}, {0x18});
    Bytes auth{0x60, 200}; // sector 36: blocks 192..207, trailer 207
    auth.insert(auth.end(), 6, 0xFF);
    expect_ok(code_named("Mif.AuthUser"), auth, {});
    Bytes block(16, 0x44);
    Bytes write{193};
    write.insert(write.end(), block.begin(), block.end());
    expect_ok(code_named("Mif.Write"), write, {});
    expect_ok(code_named("Mif.Read"), {193}, block);
    // Block 195 would be the trailer if this sector had 4 blocks, and its access bits and key B
    // would then show up in the data.
    expect_ok(code_named("Mif.Read"), {195}, Bytes(16, 0)); // a data block, not a trailer
    auto trailer = h.exec(code_named("Mif.Read"), {207});
    EXPECT_EQ(Bytes(trailer.payload.begin(), trailer.payload.begin() + 10),
              (Bytes{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69})) << "key A reads as zeros";
    // 208 is the first block of sector 37, so the login to sector 36 does not cover it.
    expect_status(code_named("Mif.Read"), {208}, st::MifErrNotauth);
    h.reader.remove("k4", h.now);

    Card &mini = add("mini", {0x11, 0x22, 0x33, 0x44}, CardTech::MifareMini);
    ASSERT_EQ(mini.memory.size(), 20u * 16);
    expect_ok(code_named("Mif.Request"), {0x52}, {0x00, 0x04});
    expect_ok(code_named("Mif.Select"), {0x11, 0x22, 0x33, 0x44}, {0x09});
    // Blocks are numbered 0 to 19, so 20 is the first one outside the card. That is a command
    // error, not a failed login.
    Bytes past{0x60, 20};
    past.insert(past.end(), 6, 0xFF);
    expect_status(code_named("Mif.AuthUser"), past, st::MifErrCmd); // 5 sectors of 4 blocks
}
