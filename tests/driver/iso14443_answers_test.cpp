// How the ISO 14443 and MIFARE wrappers take the reader's answers apart,
// and what they do with answers and arguments that do not add up: nothing
// is read beyond the bytes received, nothing written beyond the caller's
// buffers, and no output is touched unless the call succeeds.
#include "driver_fixture.h"

#include <cstring>
#include <functional>

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::cat;
using kox_drv_test::RecordingReader;

// GoogleTest builds the fixture anew for each test, so no answer is carried over. Within a test
// the answers are queued one at a time, just before the call that takes them.
class Answers : public ::testing::Test {
  protected:
    RecordingReader r;
    uint32_t dev = 0;
    int h() const { return r.handle(); }
};

TEST_F(Answers, SelectAnswerFillsTheRecordFromTheSak) {
    iso14443_3a_Select_request req;
    iso14443_3a_init_Select_request(&req);
    iso14443_3a_Select_response resp;
    // 0x24 has bit 0x20 set, which means ISO 14443-4 support, and bit 0x04, which means that the
    // UID is not complete yet. The 7 is the number of UID bytes that follow.
    r.answer({0x24, 7, 1, 2, 3, 4, 5, 6, 7});
    ASSERT_EQ(iso14443_3a_select(h(), &req, &resp, &dev), KOX_DRV_OK);
    EXPECT_EQ(resp.iso14443_4, 1);
    EXPECT_EQ(resp.uid_incomplete, 1);
    EXPECT_EQ(resp.uid_len, 7);
    EXPECT_EQ(Bytes(resp.uid, resp.uid + 7), (Bytes{1, 2, 3, 4, 5, 6, 7}));
}

TEST_F(Answers, RequestTakesUidSizeAndAnticollisionBitsFromTheFirstAtqaByte) {
    iso14443_3a_Request_response resp;
    // The top two bits of 0x84 are 10, so uid_size is 2, and what stays below them is 0x04. With
    // 0xFF as the second byte, a mix-up of the two would show.
    r.answer({0x84, 0xFF});
    ASSERT_EQ(iso14443_3a_request(h(), 0, &resp, &dev), KOX_DRV_OK);
    EXPECT_EQ(resp.uid_size, 2);
    EXPECT_EQ(resp.anticoll_bits, 0x04);
}

TEST_F(Answers, AtsIsTakenApart) {
    iso14443_3a_RATSParam p;
    iso14443_3a_init_RATSParam(&p);
    iso14443_3a_ATS ats;
    // The fill tells a part written as 0 from a part not written at all.
    std::memset(&ats, 0xEE, sizeof ats);
    // TL 5 counts itself. T0 0x78 announces TA1, TB1 and TC1 in its high half and holds FSCI 8 in
    // its low half. TA1 0x80 is the same-rate bit alone, TB1 0x70 splits into FWI 7 and SFGI 0,
    // and TC1 0x02 means CID without NAD. 1 + 1 + 3 bytes use up TL, so no historical bytes
    // remain.
    r.answer({0x05, 0x78, 0x80, 0x70, 0x02});
    ASSERT_EQ(iso14443_3a_request_ats(h(), &p, &ats, &dev), KOX_DRV_OK);
    EXPECT_EQ(ats.tl, 5);
    EXPECT_EQ(ats.t0_present, 1);
    EXPECT_EQ(ats.fsci, 8);
    EXPECT_EQ(ats.ta1_present + ats.tb1_present + ats.tc1_present, 3);
    EXPECT_EQ(ats.ta1_same_d, 1);
    EXPECT_EQ(ats.ds8 + ats.ds4 + ats.ds2 + ats.dr8 + ats.dr4 + ats.dr2, 0);
    EXPECT_EQ(ats.fwi, 7);
    EXPECT_EQ(ats.sfgi, 0);
    EXPECT_EQ(ats.cid_supported, 1);
    EXPECT_EQ(ats.nad_supported, 0);
    EXPECT_EQ(ats.historical[0], 0xEE) << "no historical bytes";

    std::memset(&ats, 0xEE, sizeof ats);
    // TL alone, without T0, so fsci and the flags of the interface bytes keep the fill.
    r.answer({0x01});
    ASSERT_EQ(iso14443_3a_request_ats(h(), &p, &ats, &dev), KOX_DRV_OK);
    EXPECT_EQ(ats.tl, 1);
    EXPECT_EQ(ats.t0_present, 0);
    EXPECT_EQ(ats.fsci, 0xEE) << "absent parts are not written";
    EXPECT_EQ(ats.ta1_present, 0xEE);

    // T0 0x20 announces TB1 alone, so 0x91 is FWI 9 and SFGI 1, and the historical bytes start
    // right behind it: 7 - 3 = 4 of them. The record is not refilled before this call, so
    // ta1_same_d still holds the 0xEE from the last memset.
    r.answer({0x07, 0x20, 0x91, 'K', 'O', 'X', 0x00});
    ASSERT_EQ(iso14443_3a_request_ats(h(), &p, &ats, &dev), KOX_DRV_OK);
    EXPECT_EQ(ats.tb1_present, 1);
    EXPECT_EQ(ats.ta1_present, 0);
    EXPECT_EQ(ats.fwi, 9);
    EXPECT_EQ(ats.sfgi, 1);
    EXPECT_EQ(ats.ta1_same_d, 0xEE);
    EXPECT_EQ(Bytes(ats.historical, ats.historical + 5), (Bytes{'K', 'O', 'X', 0x00, 0xEE}));
}

TEST_F(Answers, TransparentAnswerLengthBitCountAndData) {
    uint8_t frame[1] = {0x26};
    iso14443_3a_Transparent_request req;
    iso14443_3a_init_Transparent_request(&req);
    req.bit_mode = 1, req.length = 7, req.data = frame;
    uint8_t data[8] = {};
    // The third member is the room in data, 8 bytes; the first two are outputs, preset so that a
    // write shows.
    iso14443_Transparent_response resp{0xEEEE, 0xEEEE, 8, data};
    // Length 2, then bit count 0x0010 = 16, both with the high byte first, then the data. The bit
    // count is there because the request was in bit mode, where its own length of 7 counts bits.
    r.answer({0x00, 0x02, 0x00, 0x10, 0x44, 0x00});
    ASSERT_EQ(iso14443_3a_transparent_cmd(h(), &req, &resp, &dev), KOX_DRV_OK);
    EXPECT_EQ(resp.length, 2);
    EXPECT_EQ(resp.bit_count, 16);
    EXPECT_EQ(data[0], 0x44);

    // In byte mode the data starts right behind the length, and bit_count is set to 0 instead of
    // keeping the 16 of the call before.
    req.bit_mode = 0, req.length = 1;
    r.answer({0x00, 0x01, 0x0A});
    ASSERT_EQ(iso14443_3a_transparent_cmd(h(), &req, &resp, &dev), KOX_DRV_OK);
    EXPECT_EQ(resp.length, 1);
    EXPECT_EQ(resp.bit_count, 0);
    EXPECT_EQ(data[0], 0x0A);

    iso14443_3b_Transparent_request b;
    iso14443_3b_init_Transparent_request(&b);
    b.length = 1, b.data = frame;
    resp.bit_count = 0x1234;
    r.answer({0x00, 0x02, 0xB1, 0xB2});
    ASSERT_EQ(iso14443_3b_transparent_cmd(h(), &b, &resp, &dev), KOX_DRV_OK);
    EXPECT_EQ(resp.length, 2);
    EXPECT_EQ(resp.bit_count, 0x1234) << "type B leaves it alone";
    EXPECT_EQ(data[1], 0xB2);
}

TEST_F(Answers, TransparentSettingComesBackInMemoryOrder) {
    uint16_t v = 0;
    // The first byte is the low one, unlike the length fields and the MIFARE numbers, which put
    // the high byte first.
    r.answer({0x34, 0x12});
    ASSERT_EQ(iso14443_3a_get_transparent_setting(h(), &v, &dev), KOX_DRV_OK);
    EXPECT_EQ(v, 0x1234);
}

TEST_F(Answers, TypeBCardsAreUnpackedIntoTheList) {
    iso14443_3b_Request_request req;
    iso14443_3b_init_Request_request(&req);
    iso14443_3b_ATQB list[2];
    uint32_t count = 99;
    // A count of 2, then 11 bytes per card: four of PUPI, four of application data and three of
    // protocol info, 1 + 2 * 11 = 23 bytes in all. In the first card 0x81 gives frame size code 8
    // and protocol type 1, and 0x93 gives FWI 9 with both CID and NAD supported.
    r.answer(
        {2, 1, 2, 3, 4, 5, 6, 7, 8, 0xF7, 0x81, 0x93, 9, 9, 9, 9, 0, 0, 0, 0, 0x00, 0x00, 0x02});
    ASSERT_EQ(iso14443_3b_request(h(), &req, list, &count, 2, &dev), KOX_DRV_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(Bytes(list[0].pupi, list[0].pupi + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(Bytes(list[0].app_data, list[0].app_data + 4), (Bytes{5, 6, 7, 8}));
    // 0xF7 sets the seven rate bits and leaves 0x08 clear, so the sum is 7 when each flag is
    // stored as 1.
    EXPECT_EQ(list[0].same_rate + list[0].picc_pcd_847 + list[0].picc_pcd_424 +
                  list[0].picc_pcd_212 + list[0].pcd_picc_847 + list[0].pcd_picc_424 +
                  list[0].pcd_picc_212,
              7);
    EXPECT_EQ(list[0].max_frame_size, 8);
    EXPECT_EQ(list[0].protocol_type, 1);
    EXPECT_EQ(list[0].fwi, 9);
    EXPECT_EQ(list[0].cid_supported, 1);
    EXPECT_EQ(list[0].nad_supported, 1);
    EXPECT_EQ(list[1].pupi[0], 9);
    EXPECT_EQ(list[1].nad_supported, 1);
    EXPECT_EQ(list[1].cid_supported, 0);
}

TEST_F(Answers, AttribWalksTheWantedPartsAndCopiesHlrFromItsLengthByte) {
    iso14443_3b_Attrib_request req;
    iso14443_3b_init_Attrib_request(&req);
    req.want_a = req.want_b = req.want_hlr = 1;
    uint8_t hlr[ISO14443_3B_MAX_HLR];
    std::memset(hlr, 0xEE, sizeof hlr);
    iso14443_3b_Attrib_response resp{0, 0, 0, hlr};
    // 0x0A and 0x0B are the two single bytes. The HLR begins with its length byte 3, and that byte
    // is the first of the three copied, so the buffer gets 0x03, 0xC1, 0xC2 and the byte behind
    // them keeps the fill.
    r.answer({0x0A, 0x0B, 0x03, 0xC1, 0xC2, 0xC3});
    ASSERT_EQ(iso14443_3b_attrib(h(), &req, &resp, &dev), KOX_DRV_OK);
    EXPECT_EQ(resp.resp_a, 0x0A);
    EXPECT_EQ(resp.resp_b, 0x0B);
    EXPECT_EQ(resp.hlr_len, 3);
    EXPECT_EQ(Bytes(hlr, hlr + 4), (Bytes{0x03, 0xC1, 0xC2, 0xEE}));
}

TEST_F(Answers, MifareNumbersAreBigEndian) {
    uint16_t atqa = 0;
    r.answer({0x00, 0x44});
    ASSERT_EQ(mifcmd_request(h(), 0x26, &atqa, &dev), KOX_DRV_OK);
    EXPECT_EQ(atqa, 0x0044);
    uint32_t snr = 0x11223344;
    r.answer({0x55, 0x66, 0x77, 0x88});
    ASSERT_EQ(mifcmd_anticoll(h(), 0, &snr, &dev), KOX_DRV_OK);
    EXPECT_EQ(snr, 0x55667788u);
}

// ---- answers that do not add up -------------------------------------------

struct Hostile {
    const char *name;
    // The one answer scripted for the call. Either it contradicts its own length or count, or it
    // does not fit the caller's room.
    Bytes answer;
    std::function<kox_drv_status(int h)> call;
    // Some calls return -1 in place of the status when an output outside the sentinel has changed,
    // so that such a change fails this comparison.
    kox_drv_status expected;
};

// Stands in as the output record or buffer of the calls, whatever its type. It is larger than a
// single record, so a short overrun lands here too and is seen.
uint8_t g_sentinel[300];

bool untouched() {
    for (uint8_t b : g_sentinel)
        if (b != 0xEE) return false;
    return true;
}

// The requests are static because the lambdas run after this function has returned: static locals
// need no capture, and the pointers handed to transparent_a stay valid.
std::vector<Hostile> hostile_cases() {
    static iso14443_3a_Select_request sel;
    iso14443_3a_init_Select_request(&sel);
    static iso14443_3a_RATSParam rats;
    iso14443_3a_init_RATSParam(&rats);
    static iso14443_3b_Request_request reqb;
    iso14443_3b_init_Request_request(&reqb);
    static const uint8_t kFrame[2] = {0x30, 0x00};
    static iso14443_3a_Transparent_request ta;
    iso14443_3a_init_Transparent_request(&ta);
    ta.length = 2, ta.data = kFrame;
    static iso14443_3a_Transparent_request ta_bits;
    ta_bits = ta;
    ta_bits.bit_mode = 1, ta_bits.length = 16;
    static iso14443_3b_Transparent_request tb;
    iso14443_3b_init_Transparent_request(&tb);
    tb.length = 2, tb.data = kFrame;
    static iso14443_3b_Attrib_request attrib;
    iso14443_3b_init_Attrib_request(&attrib);
    static iso14443_3b_Attrib_request attrib_all;
    attrib_all = attrib;
    attrib_all.want_a = attrib_all.want_hlr = 1;

    auto as_select = [](int h) {
        return iso14443_3a_select(
            h, &sel, reinterpret_cast<iso14443_3a_Select_response *>(g_sentinel), nullptr);
    };
    auto as_ats = [](int h) {
        return iso14443_3a_request_ats(h, &rats, reinterpret_cast<iso14443_3a_ATS *>(g_sentinel),
                                       nullptr);
    };
    // The response record lives outside the sentinel; only its data is watched.
    static iso14443_Transparent_response tr;
    // Builds a call for a given request, so byte mode and bit mode share the code. The response is
    // set up again on each call, with room for 16 bytes.
    auto transparent_a = [](const iso14443_3a_Transparent_request *req) {
        return [req](int h) {
            tr = {0, 0, 16, g_sentinel};
            return iso14443_3a_transparent_cmd(h, req, &tr, nullptr);
        };
    };
    auto as_reqb = [](int capacity) {
        return [capacity](int h) {
            // List and count both point into the sentinel, the count at offset 280, so one check
            // covers the two. The capacity of 255 claims more room than there is; that case relies
            // on the answer being refused before a card is stored.
            return iso14443_3b_request(h, &reqb, reinterpret_cast<iso14443_3b_ATQB *>(g_sentinel),
                                       reinterpret_cast<uint32_t *>(g_sentinel + 280), capacity,
                                       nullptr);
        };
    };
    auto as_attrib = [](int h) {
        static iso14443_3b_Attrib_response resp;
        resp = {0xEE, 0xEE, 0xEE, g_sentinel};
        kox_drv_status st = iso14443_3b_attrib(h, &attrib_all, &resp, nullptr);
        // The response record is outside the sentinel, so resp_a is looked at by hand: a change to
        // it in a failed call turns the status into -1.
        return resp.resp_a == 0xEE || st == KOX_DRV_OK ? st : -1;
    };
    // The first two bytes read as a length of 257, which 300 bytes would cover. The error comes
    // from the cut: what is kept of the answer no longer holds that much.
    Bytes lots(300, 0x01);
    // The status tells two kinds of mismatch apart. An answer that contradicts itself is a frame
    // format error: a UID length of 4 with two bytes left, TL 2 with three interface bytes
    // announced, or two type B cards, 22 bytes, with 12 received. An answer that is consistent but
    // too big for the caller is reported otherwise: 17 transparent bytes for a room of 16 as
    // buffer too small, three cards for a capacity of 2 as out of memory.
    return {
        {"3a_request empty",
         {},
         [](int h) {
             return iso14443_3a_request(
                 h, 0, reinterpret_cast<iso14443_3a_Request_response *>(g_sentinel), nullptr);
         },
         KOX_DRV_FRAME_FORMAT},
        {"select without UID length", {0x08}, as_select, KOX_DRV_FRAME_FORMAT},
        {"select UID length 11",
         {0x08, 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
         as_select,
         KOX_DRV_FRAME_FORMAT},
        {"select UID beyond the answer", {0x08, 4, 1, 2}, as_select, KOX_DRV_FRAME_FORMAT},
        {"ATS empty", {}, as_ats, KOX_DRV_FRAME_FORMAT},
        {"ATS TL beyond the answer", {0x0A, 0x78, 0x80}, as_ats, KOX_DRV_FRAME_FORMAT},
        {"ATS TL 40 in 32 bytes", Bytes(40, 0x28), as_ats, KOX_DRV_FRAME_FORMAT},
        {"ATS interface bytes beyond TL",
         {0x02, 0x70, 0x80, 0x70, 0x02},
         as_ats,
         KOX_DRV_FRAME_FORMAT},
        {"transparent length beyond the answer",
         {0x00, 0x09, 1, 2},
         transparent_a(&ta),
         KOX_DRV_FRAME_FORMAT},
        {"transparent without length", {0x00}, transparent_a(&ta), KOX_DRV_FRAME_FORMAT},
        {"transparent longer than max_length", cat({0x00, 17}, Bytes(17, 1)), transparent_a(&ta),
         KOX_DRV_BUFFER_TOO_SMALL},
        {"transparent 0xFFFF length",
         {0xFF, 0xFF, 1, 2, 3},
         transparent_a(&ta),
         KOX_DRV_FRAME_FORMAT},
        {"transparent bit mode without bit count",
         {0x00, 0x01, 0x00},
         transparent_a(&ta_bits),
         KOX_DRV_FRAME_FORMAT},
        {"transparent answer cut at the response size", lots, transparent_a(&ta),
         KOX_DRV_FRAME_FORMAT},
        {"3b transparent length beyond",
         {0x00, 0x05, 1},
         [](int h) {
             tr = {0, 0, 16, g_sentinel};
             return iso14443_3b_transparent_cmd(h, &tb, &tr, nullptr);
         },
         KOX_DRV_FRAME_FORMAT},
        {"type B count above capacity", cat({3}, Bytes(33, 0)), as_reqb(2), KOX_DRV_OUT_OF_MEMORY},
        {"type B count beyond the answer", cat({2}, Bytes(12, 0)), as_reqb(4),
         KOX_DRV_FRAME_FORMAT},
        {"type B count 255 in 128 bytes", cat({255}, Bytes(127, 0)), as_reqb(255),
         KOX_DRV_FRAME_FORMAT},
        {"type B empty", {}, as_reqb(4), KOX_DRV_FRAME_FORMAT},
        {"type B negative capacity", {0}, as_reqb(-1), KOX_DRV_OUT_OF_MEMORY},
        {"attrib HLR length beyond the answer",
         {0x01, 0x05, 0xC1, 0xC2},
         as_attrib,
         KOX_DRV_FRAME_FORMAT},
        {"attrib without the wanted bytes", {0x01}, as_attrib, KOX_DRV_FRAME_FORMAT},
        {"setting of one byte",
         {0x34},
         [](int h) {
             return iso14443_3a_get_transparent_setting(h, reinterpret_cast<uint16_t *>(g_sentinel),
                                                        nullptr);
         },
         KOX_DRV_FRAME_FORMAT},
        {"mifare ATQA of one byte",
         {0x04},
         [](int h) {
             return mifcmd_request(h, 0x26, reinterpret_cast<uint16_t *>(g_sentinel), nullptr);
         },
         KOX_DRV_FRAME_FORMAT},
        {"mifare serial of three bytes",
         {1, 2, 3},
         [](int h) {
             static uint32_t snr;
             snr = 0xEEEEEEEE;
             kox_drv_status st = mifcmd_anticoll(h, 0, &snr, nullptr);
             return snr == 0xEEEEEEEE ? st : -1;
         },
         KOX_DRV_FRAME_FORMAT},
        {"mifare select without its byte",
         {},
         [](int h) { return mifcmd_select(h, 1, g_sentinel, nullptr); },
         KOX_DRV_FRAME_FORMAT},
        {"mifare block of 15 bytes", Bytes(15, 1),
         [](int h) { return mifcmd_read(h, 1, g_sentinel, nullptr); }, KOX_DRV_FRAME_FORMAT},
    };
}

TEST(Iso14443Hostile, AnswersThatDoNotAddUpChangeNoOutput) {
    for (const Hostile &c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        RecordingReader r;
        r.answer(c.answer);
        // Refilled for each case, or a stray write in one would make the later ones fail too.
        std::memset(g_sentinel, 0xEE, sizeof g_sentinel);
        EXPECT_EQ(c.call(r.handle()), c.expected);
        EXPECT_TRUE(untouched()) << "an output was written";
    }
}

// ---- arguments that do not fit -----------------------------------------------

struct Refused {
    const char *name;
    std::function<kox_drv_status(int h)> call;
    kox_drv_status expected;
};

TEST(Iso14443Hostile, ArgumentsThatDoNotFitAreRefusedBeforeSending) {
    // Holds the 129 bytes of the longest frames tried, so these are refused for their length
    // alone. The APDU length of 65536 goes beyond it and must be refused before the data is read.
    static uint8_t big[200] = {};
    static uint8_t out[200];
    static iso14443_Transparent_response tr;
    auto a_frame = [](int16_t length, uint8_t bit_mode) {
        // One record reused by the cases. The init call puts back the timeout that an earlier case
        // may have changed, and the line after it the data pointer.
        static iso14443_3a_Transparent_request r;
        iso14443_3a_init_Transparent_request(&r);
        r.length = length, r.bit_mode = bit_mode, r.data = big;
        return &r;
    };
    auto response = [](int16_t max) {
        tr = {0, 0, max, out};
        return &tr;
    };
    iso14443_3a_Select_response sel_resp;
    // The limits are tried one step beyond: 80 UID bits (10 bytes), 128 frame bytes, 1024 bits
    // (the same 128 bytes) and an APDU length of 65535. Frames that are too long give out of
    // memory, while negative lengths and null pointers give an invalid parameter.
    const std::vector<Refused> cases = {
        {"select of 81 known bits",
         [&](int h) {
             iso14443_3a_Select_request r;
             iso14443_3a_init_Select_request(&r);
             r.bit_count = 81;
             return iso14443_3a_select(h, &r, &sel_resp, nullptr);
         },
         KOX_DRV_INVALID_PARAMETER},
        {"select without request",
         [&](int h) { return iso14443_3a_select(h, nullptr, &sel_resp, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"transparent of 129 bytes",
         [&](int h) {
             return iso14443_3a_transparent_cmd(h, a_frame(129, 0), response(16), nullptr);
         },
         KOX_DRV_OUT_OF_MEMORY},
        {"transparent of 1025 bits",
         [&](int h) {
             return iso14443_3a_transparent_cmd(h, a_frame(1025, 1), response(16), nullptr);
         },
         KOX_DRV_OUT_OF_MEMORY},
        {"transparent of -1 bytes",
         [&](int h) {
             return iso14443_3a_transparent_cmd(h, a_frame(-1, 0), response(16), nullptr);
         },
         KOX_DRV_INVALID_PARAMETER},
        {"transparent max_length -1",
         [&](int h) {
             return iso14443_3a_transparent_cmd(h, a_frame(1, 0), response(-1), nullptr);
         },
         KOX_DRV_INVALID_PARAMETER},
        {"transparent without data",
         [&](int h) {
             auto *r = a_frame(1, 0);
             r->data = nullptr;
             return iso14443_3a_transparent_cmd(h, r, response(16), nullptr);
         },
         KOX_DRV_INVALID_PARAMETER},
        {"transparent without response",
         [&](int h) { return iso14443_3a_transparent_cmd(h, a_frame(1, 0), nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"transparent negative timeout",
         [&](int h) {
             auto *r = a_frame(1, 0);
             r->timeout = -1;
             return iso14443_3a_transparent_cmd(h, r, response(16), nullptr);
         },
         KOX_DRV_INVALID_PARAMETER},
        {"3b transparent of 129 bytes",
         [&](int h) {
             iso14443_3b_Transparent_request r;
             iso14443_3b_init_Transparent_request(&r);
             r.length = 129, r.data = big;
             return iso14443_3b_transparent_cmd(h, &r, response(16), nullptr);
         },
         KOX_DRV_OUT_OF_MEMORY},
        {"APDU of -1 bytes",
         [](int h) { return iso14443_4_exchange_apdu(h, big, -1, out, nullptr, 10, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"APDU of 65536 bytes",
         [](int h) { return iso14443_4_exchange_apdu(h, big, 65536, out, nullptr, 10, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"APDU pointer null",
         [](int h) { return iso14443_4_exchange_apdu(h, nullptr, 3, out, nullptr, 10, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"request records null", [](int h) { return iso14443_3a_perform_pps(h, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"RATS parameter null",
         [](int h) { return iso14443_3a_request_ats(h, nullptr, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"REQB request null",
         [](int h) { return iso14443_3b_request(h, nullptr, nullptr, nullptr, 0, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"ATTRIB request null",
         [](int h) { return iso14443_3b_attrib(h, nullptr, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"SetupAPDU null", [](int h) { return iso14443_4_setup_apdu(h, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"setting to set null",
         [](int h) { return iso14443_3b_set_transparent_setting(h, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"anticoll serial null", [](int h) { return mifcmd_anticoll(h, 0, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"key null", [](int h) { return mifcmd_auth_user(h, 0x60, 0, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"block to write null", [](int h) { return mifcmd_write(h, 1, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
    };
    for (const Refused &c : cases) {
        SCOPED_TRACE(c.name);
        // No answer is scripted, because the refusal has to come before the command.
        RecordingReader r;
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(c.call(r.handle()), c.expected);
        EXPECT_TRUE(r.commands().empty()) << "nothing may be sent";
        EXPECT_EQ(out[0], 0xEE);
    }
}

// A NULL output record: checked after the command; for these wrappers it
// wins over the command's own failure, for the others that failure wins.
TEST(Iso14443Hostile, NullOutputsAreReportedAfterTheCommand) {
    struct Case {
        const char *name;
        std::function<kox_drv_status(int h)> call;
        // What a null output gives when the command fails too: an invalid parameter where the null
        // wins, the reader status where the command's failure does.
        kox_drv_status on_failure;
    };
    static iso14443_3a_Select_request sel;
    iso14443_3a_init_Select_request(&sel);
    static iso14443_3a_RATSParam rats;
    iso14443_3a_init_RATSParam(&rats);
    static iso14443_3b_Request_request reqb;
    iso14443_3b_init_Request_request(&reqb);
    static const uint8_t kFrame[1] = {0x26};
    static iso14443_3a_Transparent_request ta;
    iso14443_3a_init_Transparent_request(&ta);
    ta.length = 1, ta.data = kFrame;
    const std::vector<Case> cases = {
        {"3a_request", [](int h) { return iso14443_3a_request(h, 0, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"3a_select", [](int h) { return iso14443_3a_select(h, &sel, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"3a_request_ats",
         [](int h) { return iso14443_3a_request_ats(h, &rats, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"3a_get_setting",
         [](int h) { return iso14443_3a_get_transparent_setting(h, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"3b_get_setting",
         [](int h) { return iso14443_3b_get_transparent_setting(h, nullptr, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"3b_request list",
         [](int h) { return iso14443_3b_request(h, &reqb, nullptr, nullptr, 4, nullptr); },
         KOX_DRV_INVALID_PARAMETER},
        {"transparent data",
         [](int h) {
             iso14443_Transparent_response tr{0, 0, 8, nullptr};
             return iso14443_3a_transparent_cmd(h, &ta, &tr, nullptr);
         },
         KOX_DRV_READER_STATUS},
        {"mifcmd_read", [](int h) { return mifcmd_read(h, 1, nullptr, nullptr); },
         KOX_DRV_READER_STATUS},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingReader r;
        // Six zero bytes are too few for a MIFARE block of 16, yet mifcmd_read must report the
        // null pointer: that check comes before the one on the length.
        r.answer({0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
        EXPECT_EQ(c.call(r.handle()), KOX_DRV_INVALID_PARAMETER);
        r.answer_status(0x01);
        EXPECT_EQ(c.call(r.handle()), c.on_failure);
        EXPECT_EQ(r.commands().size(), 2u) << "the command runs";
    }
}

TEST(Iso14443Hostile, TypeBCountAboveCapacityLeavesTheCountAlone) {
    RecordingReader r;
    iso14443_3b_Request_request req;
    iso14443_3b_init_Request_request(&req);
    iso14443_3b_ATQB list[1];
    uint32_t count = 77;
    // Two complete cards, 22 bytes, for a list with room for one: the answer is consistent, and
    // the error is about the room alone. The caller does not learn from count that 2 were found.
    r.answer(cat({2}, Bytes(22, 0)));
    EXPECT_EQ(iso14443_3b_request(r.handle(), &req, list, &count, 1, nullptr),
              KOX_DRV_OUT_OF_MEMORY);
    EXPECT_EQ(count, 77u);
}

} // namespace
