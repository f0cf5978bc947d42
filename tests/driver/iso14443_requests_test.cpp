// What each ISO 14443 and MIFARE wrapper sends: command code, request bytes,
// command timeout and the response size it allows, one row per wrapper,
// over a recording reader. The response size is seen through the
// link-time wrapper of kox_exec_command (exec_seam.h).
#include "driver_fixture.h"
#include "exec_seam.h"
#include "support/alloc_guard.h"

#include <cstring>
#include <functional>

namespace {

using kox_drv_test::Bytes;
using kox_drv_test::RecordingReader;

using Call = std::function<kox_drv_status(int handle, uint32_t *dev)>;

// One expected exchange. The call is a stored function so that both table-driven tests can run it
// later against a reader of their own, with the handle and the device-status pointer passed in at
// that point.
struct Case {
    const char *name;
    Call call;
    uint16_t code;
    Bytes request;
    uint32_t timeout;
    // The capacity the wrapper hands down for the reply, not the length of the reply: the
    // transparent cases allow up to 128 bytes yet are answered with two or four.
    uint32_t resp_max;
    Bytes answer; // a valid answer, so that every call succeeds
};

// The bytes in these inputs all differ, so a swapped, shifted or dropped byte shows up in the
// comparison of the request.
const uint8_t kKey[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
const uint8_t kPupi[4] = {0x01, 0x02, 0x03, 0x04};
const uint8_t kData3[3] = {0xAA, 0xBB, 0xCC};
const uint8_t kBlock[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uint8_t kApdu[5] = {0x00, 0x84, 0x00, 0x00, 0x08};

// The lambdas capture nothing, so the outputs they pass have to live at namespace scope. The cases
// share them and each run may overwrite them; the tests check status, request and sizes, and never
// what lands here.
uint8_t g_out_bytes[300];
iso14443_3a_Request_response g_req_resp;
iso14443_3a_Select_response g_sel_resp;
iso14443_3a_ATS g_ats;
iso14443_Transparent_response g_tr_resp;
iso14443_3b_ATQB g_atqb[4];
iso14443_3b_Attrib_response g_attrib_resp;
uint16_t g_u16_out;
uint32_t g_u32_out;
uint8_t g_u8_out;

// Rewrites the one shared response descriptor, so it has to be called anew inside each lambda: a
// capacity left by an earlier case would change the size the wrapper allows. The largest value
// used, 200, still fits the 300-byte buffer behind it.
iso14443_Transparent_response *transparent_out(int16_t max_length) {
    g_tr_resp.max_length = max_length;
    g_tr_resp.data = g_out_bytes;
    return &g_tr_resp;
}

// Starts from the library's defaults and sets the payload alone, so the cases that change nothing
// else pin those defaults. The data pointer is stored, not copied, and must outlive the call. The
// length counts bytes, or bits once bit_mode is 1.
iso14443_3a_Transparent_request a_frame(int16_t length, const uint8_t *data) {
    iso14443_3a_Transparent_request r;
    iso14443_3a_init_Transparent_request(&r);
    r.length = length;
    r.data = data;
    return r;
}

// Library defaults plus a fixed PUPI; the first attrib case sends this unchanged, and the others
// show how each changed field moves the bytes away from it.
iso14443_3b_Attrib_request attrib_defaults() {
    iso14443_3b_Attrib_request r;
    iso14443_3b_init_Attrib_request(&r);
    std::memcpy(r.pupi, kPupi, 4);
    return r;
}

// Builds the table afresh for each test. The order of the rows does not matter, since each lambda
// prepares its own inputs before calling the wrapper.
std::vector<Case> cases() {
    std::vector<Case> c;
    c.push_back({"3a_request wakeup",
                 [](int h, uint32_t *d) { return iso14443_3a_request(h, 1, &g_req_resp, d); },
                 0x1302,
                 {0x01},
                 50,
                 2,
                 {0x44, 0x00}});
    // Pairs with the row above: a wakeup argument of 1 sends 0x01, while 2 sends 0x00, so the
    // argument is compared with 1 and not treated as a general truth value.
    c.push_back({"3a_request wakeup 2 is a request",
                 [](int h, uint32_t *d) { return iso14443_3a_request(h, 2, &g_req_resp, d); },
                 0x1302,
                 {0x00},
                 50,
                 2,
                 {0x04, 0x00}});
    // Twelve known bits round up to two bytes, so 0x12 and 0x34 follow the bit count 0x0C and the
    // third UID byte, 0x56, is left out.
    c.push_back({"3a_select 12 known bits",
                 [](int h, uint32_t *d) {
                     iso14443_3a_Select_request r;
                     iso14443_3a_init_Select_request(&r);
                     r.bit_count = 12;
                     r.uid[0] = 0x12, r.uid[1] = 0x34, r.uid[2] = 0x56;
                     return iso14443_3a_select(h, &r, &g_sel_resp, d);
                 },
                 0x1303,
                 {0x00, 0x0C, 0x12, 0x34},
                 50,
                 12,
                 {0x08, 0x04, 1, 2, 3, 4}});
    c.push_back({"3a_halt",
                 [](int h, uint32_t *d) { return iso14443_3a_halt(h, d); },
                 0x1304,
                 {},
                 50,
                 0,
                 {}});
    c.push_back({"3a_request_ats defaults",
                 [](int h, uint32_t *d) {
                     iso14443_3a_RATSParam p;
                     // The init function returns the pointer it was given, which lets it stand
                     // directly as the argument.
                     return iso14443_3a_request_ats(h, iso14443_3a_init_RATSParam(&p), &g_ats, d);
                 },
                 0x1305,
                 {0x50},
                 50,
                 32,
                 {0x01}});
    // The last two fields share one byte: 2 shifted left by two, plus 3, gives 0x0B. The first
    // field goes out ahead of it as 0x01.
    c.push_back({"3a_perform_pps",
                 [](int h, uint32_t *d) {
                     iso14443_3a_PPS_request p{1, 2, 3};
                     return iso14443_3a_perform_pps(h, &p, d);
                 },
                 0x1306,
                 {0x01, 0x0B},
                 50,
                 0,
                 {}});
    // The default frame carries flags 0x03, length 3, timeout 0xC8 and a zero speed byte before
    // the data. The command timeout is the frame's 200 plus 500, and the reply size is max_length
    // plus 4, here 16 + 4 = 20.
    c.push_back({"3a_transparent defaults",
                 [](int h, uint32_t *d) {
                     auto r = a_frame(3, kData3);
                     return iso14443_3a_transparent_cmd(h, &r, transparent_out(16), d);
                 },
                 0x1320,
                 {0x03, 0x00, 0x03, 0x00, 0xC8, 0x00, 0xAA, 0xBB, 0xCC},
                 700,
                 20,
                 {0, 0}});
    // In bit mode the length stays 12 on the wire, but the data is cut to the two bytes that hold
    // 12 bits. Flag 0x10 joins the default 0x03. A capacity of 200 would give 204, so the reply
    // size stops at 128.
    c.push_back({"3a_transparent bit mode",
                 [](int h, uint32_t *d) {
                     auto r = a_frame(12, kData3);
                     r.bit_mode = 1;
                     return iso14443_3a_transparent_cmd(h, &r, transparent_out(200), d);
                 },
                 0x1320,
                 {0x13, 0x00, 0x0C, 0x00, 0xC8, 0x00, 0xAA, 0xBB},
                 700,
                 128,
                 {0, 0, 0, 0}});
    // Bits 5, 3 and 2 add 0x2C to the 0x01 that stays set, giving 0x2D; bit 1 is clear. With
    // speed_change at 0 the data follows the timeout byte 0x64 directly, and the command timeout
    // drops to 100 + 500 = 600.
    c.push_back({"3a_transparent every flag, no speed byte",
                 [](int h, uint32_t *d) {
                     auto r = a_frame(1, kData3);
                     r.ctrl_bit5 = r.ctrl_bit3 = r.ctrl_bit2 = 1;
                     r.ctrl_bit1 = 2; // not 1: not set
                     r.speed_change = 0;
                     r.timeout = 100;
                     return iso14443_3a_transparent_cmd(h, &r, transparent_out(0), d);
                 },
                 0x1320,
                 {0x2D, 0x00, 0x01, 0x00, 0x64, 0xAA},
                 600,
                 4,
                 {0, 0}});
    // The speed byte is dsi shifted left by two, plus dri: 2 and 1 give 0x09. A length of 0 sends
    // no data even though the data pointer is set.
    c.push_back({"3a_transparent speed byte",
                 [](int h, uint32_t *d) {
                     auto r = a_frame(0, kData3);
                     r.speed_dsi = 2, r.speed_dri = 1;
                     return iso14443_3a_transparent_cmd(h, &r, transparent_out(4), d);
                 },
                 0x1320,
                 {0x03, 0x00, 0x00, 0x00, 0xC8, 0x09},
                 700,
                 8,
                 {0, 0}});
    // Distinct high and low bytes show that the 16-bit setting goes out low byte first; the 3b
    // setter further down follows the same order.
    c.push_back({"3a_set_transparent_setting",
                 [](int h, uint32_t *d) {
                     uint16_t v = 0x1234;
                     return iso14443_3a_set_transparent_setting(h, &v, d);
                 },
                 0x1321,
                 {0x34, 0x12},
                 50,
                 0,
                 {}});
    c.push_back(
        {"3a_get_transparent_setting",
         [](int h, uint32_t *d) { return iso14443_3a_get_transparent_setting(h, &g_u16_out, d); },
         0x1322,
         {},
         50,
         2,
         {0x34, 0x12}});
    // The wakeup choice and the slot count are packed into the first byte, and the AFI follows as
    // 0x12. This request waits 580, well above the 50 of the plain commands.
    c.push_back({"3b_request 4 slots",
                 [](int h, uint32_t *d) {
                     iso14443_3b_Request_request r;
                     iso14443_3b_init_Request_request(&r);
                     r.wakeup = 1, r.slots = 4, r.afi = 0x12;
                     return iso14443_3b_request(h, &r, g_atqb, &g_u32_out, 4, d);
                 },
                 0x1402,
                 {0x0C, 0x12},
                 580,
                 128,
                 {0x00}});
    // The four PUPI bytes lead, followed by four parameter bytes. With no want_ field set, no
    // ninth byte is sent.
    c.push_back({"3b_attrib defaults",
                 [](int h, uint32_t *d) {
                     auto r = attrib_defaults();
                     return iso14443_3b_attrib(h, &r, &g_attrib_resp, d);
                 },
                 0x1403,
                 {1, 2, 3, 4, 0x00, 0x05, 0x01, 0x00},
                 50,
                 259,
                 {}});
    // Setting want_a appends a ninth byte, 0x01. The response pointer is null here, yet the
    // allowed reply size stays 259.
    c.push_back({"3b_attrib want_a",
                 [](int h, uint32_t *d) {
                     auto r = attrib_defaults();
                     r.want_a = 1;
                     return iso14443_3b_attrib(h, &r, nullptr, d);
                 },
                 0x1403,
                 {1, 2, 3, 4, 0x00, 0x05, 0x01, 0x00, 0x01},
                 50,
                 259,
                 {}});
    // tr0, tr1 and the two suppress flags pack as 0x40 + 0x20 + 0x08 + 0x04 = 0x6C. Then dsi, dri
    // and fsdi pack as 0x40 + 0x20 + 0x08 = 0x68, and cid gives 0x03. want_hlr and want_b together
    // give 0x06; the 7 counts as a plain yes.
    c.push_back({"3b_attrib every field",
                 [](int h, uint32_t *d) {
                     auto r = attrib_defaults();
                     r.tr0 = 1, r.tr1 = 2, r.suppress_eof = 1, r.suppress_sof = 1;
                     r.dsi = 1, r.dri = 2, r.fsdi = 8, r.cid = 3, r.want_hlr = 7, r.want_b = 1;
                     return iso14443_3b_attrib(h, &r, nullptr, d);
                 },
                 0x1403,
                 {1, 2, 3, 4, 0x6C, 0x68, 0x01, 0x03, 0x06},
                 50,
                 259,
                 {}});
    // A null PUPI is accepted and goes out as four zero bytes, so the request keeps its length.
    c.push_back({"3b_halt null PUPI",
                 [](int h, uint32_t *d) { return iso14443_3b_halt(h, nullptr, d); },
                 0x1404,
                 {0, 0, 0, 0},
                 50,
                 0,
                 {}});
    c.push_back({"3b_halt",
                 [](int h, uint32_t *d) { return iso14443_3b_halt(h, kPupi, d); },
                 0x1404,
                 {1, 2, 3, 4},
                 50,
                 0,
                 {}});
    // The type B defaults leave bit 0 of the flags clear, so setting ctrl_bit1 gives 0x02 where
    // the type A default is 0x03. Timeout and reply size follow the same sums: 200 + 500 and 10 +
    // 4.
    c.push_back({"3b_transparent",
                 [](int h, uint32_t *d) {
                     iso14443_3b_Transparent_request r;
                     iso14443_3b_init_Transparent_request(&r);
                     r.ctrl_bit1 = 1, r.length = 2, r.data = kData3;
                     return iso14443_3b_transparent_cmd(h, &r, transparent_out(10), d);
                 },
                 0x1420,
                 {0x02, 0x00, 0x02, 0x00, 0xC8, 0x00, 0xAA, 0xBB},
                 700,
                 14,
                 {0, 0}});
    c.push_back({"3b_set_transparent_setting",
                 [](int h, uint32_t *d) {
                     uint16_t v = 0xA0B0;
                     return iso14443_3b_set_transparent_setting(h, &v, d);
                 },
                 0x1421,
                 {0xB0, 0xA0},
                 50,
                 0,
                 {}});
    c.push_back(
        {"3b_get_transparent_setting",
         [](int h, uint32_t *d) { return iso14443_3b_get_transparent_setting(h, &g_u16_out, d); },
         0x1422,
         {},
         50,
         2,
         {0, 0}});
    c.push_back({"4_setup_apdu defaults",
                 [](int h, uint32_t *d) {
                     iso14443_4_SetupAPDU_request r;
                     return iso14443_4_setup_apdu(h, iso14443_4_init_SetupAPDU_request(&r), d);
                 },
                 0x1600,
                 {0x0C, 0x00, 0x00, 0x55, 0x00},
                 50,
                 0,
                 {}});
    c.push_back({"4_setup_apdu spills",
                 [](int h, uint32_t *d) {
                     // Positional initialisation, so reordering the fields of the struct would
                     // silently change this case. The value 0x1F does not fit in four bits: the
                     // fourth byte keeps its low nibble F above the 1 of the next field, giving
                     // 0xF1.
                     iso14443_4_SetupAPDU_request r{0, 0, 1, 1, 0x11, 0x22, 0x1F, 0x01, 3, 7};
                     return iso14443_4_setup_apdu(h, &r, d);
                 },
                 0x1600,
                 {0x03, 0x11, 0x22, 0xF1, 0x13},
                 50,
                 0,
                 {}});
    // Two bytes, the second holding the length 5, precede the APDU. The reply size is the caller's
    // capacity, 64, passed on unchanged.
    c.push_back({"4_exchange_apdu",
                 [](int h, uint32_t *d) {
                     uint32_t len = 0;
                     return iso14443_4_exchange_apdu(h, kApdu, 5, g_out_bytes, &len, 64, d);
                 },
                 0x1601,
                 {0x00, 0x05, 0x00, 0x84, 0x00, 0x00, 0x08},
                 1050,
                 64,
                 {0x90, 0x00}});
    // With zero length and zero capacity, all three pointers may be null. The two-byte prefix is
    // still sent, and the timeout falls to 950 from the 1050 of the five-byte exchange.
    c.push_back({"4_exchange_apdu empty",
                 [](int h, uint32_t *d) {
                     return iso14443_4_exchange_apdu(h, nullptr, 0, nullptr, nullptr, 0, d);
                 },
                 0x1601,
                 {0x00, 0x00},
                 950,
                 0,
                 {}});
    c.push_back({"4_deselect",
                 [](int h, uint32_t *d) { return iso14443_4_deselect(h, d); },
                 0x1602,
                 {},
                 50,
                 0,
                 {}});
    c.push_back({"mifcmd_request",
                 [](int h, uint32_t *d) { return mifcmd_request(h, 0x52, &g_u16_out, d); },
                 0x1001,
                 {0x52},
                 50,
                 2,
                 {0x00, 0x04}});
    // Without an output pointer the wrapper allows no reply bytes, where the row above allows 2;
    // mifcmd_select below makes the same distinction with 0 and 1.
    c.push_back({"mifcmd_request without ATQA",
                 [](int h, uint32_t *d) { return mifcmd_request(h, 0x26, nullptr, d); },
                 0x1001,
                 {0x26},
                 50,
                 0,
                 {}});
    c.push_back({"mifcmd_anticoll",
                 [](int h, uint32_t *d) {
                     // The pointer serves as input as well as output, and 3b_request uses the same
                     // variable, so the value is set on each run. It goes out high byte first,
                     // after the leading 0x00.
                     g_u32_out = 0x11223344;
                     return mifcmd_anticoll(h, 0, &g_u32_out, d);
                 },
                 0x1002,
                 {0x00, 0x11, 0x22, 0x33, 0x44},
                 50,
                 4,
                 {0x55, 0x66, 0x77, 0x88}});
    c.push_back({"mifcmd_select without answer",
                 [](int h, uint32_t *d) { return mifcmd_select(h, 0xDEADBEEF, nullptr, d); },
                 0x1003,
                 {0xDE, 0xAD, 0xBE, 0xEF},
                 50,
                 0,
                 {}});
    c.push_back({"mifcmd_select",
                 [](int h, uint32_t *d) { return mifcmd_select(h, 0x01020304, &g_u8_out, d); },
                 0x1003,
                 {0x01, 0x02, 0x03, 0x04},
                 50,
                 1,
                 {0x08}});
    c.push_back({"mifcmd_auth_user",
                 [](int h, uint32_t *d) { return mifcmd_auth_user(h, 0x60, 4, kKey, d); },
                 0x1005,
                 {0x60, 0x04, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5},
                 100,
                 0,
                 {}});
    c.push_back({"mifcmd_read",
                 [](int h, uint32_t *d) { return mifcmd_read(h, 5, g_out_bytes, d); },
                 0x1006,
                 {0x05},
                 100,
                 16,
                 Bytes(kBlock, kBlock + 16)});
    // The expected request is the block number followed by all sixteen data bytes, assembled here
    // because it joins a literal with an array.
    Bytes write{0x06};
    write.insert(write.end(), kBlock, kBlock + 16);
    c.push_back({"mifcmd_write",
                 [](int h, uint32_t *d) { return mifcmd_write(h, 6, kBlock, d); },
                 0x1007,
                 write,
                 100,
                 0,
                 {}});
    return c;
}

TEST(Iso14443Requests, EachWrapperSendsItsBytesTimeoutAndResponseSize) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        RecordingReader r;
        r.answer(c.answer);
        auto &seen = kox_drv_test::g_exec_seen;
        // The record of the exec seam is global, so it is cleared for each case; otherwise the
        // call count would add up over the rows and a stale size could pass.
        seen = {};
        // A non-zero start value, so that the zero expected after the call proves the wrapper
        // wrote the status itself.
        uint32_t dev = 0xDD;
        EXPECT_EQ(c.call(r.handle(), &dev), KOX_DRV_OK);
        EXPECT_EQ(dev, 0u);
        EXPECT_EQ(seen.calls, 1) << "one command per call";
        // Has to hold before last() is used, as there must be a recorded command to look at. Being
        // an assertion, it ends the test here and skips the remaining rows.
        ASSERT_EQ(r.commands().size(), 1u);
        EXPECT_EQ(r.last().code, c.code);
        EXPECT_EQ(r.last().mode, KOX_MODE_NORMAL);
        EXPECT_EQ(r.last().params, c.request);
        EXPECT_EQ(r.last().timeout, c.timeout);
        EXPECT_EQ(seen.resp_size, c.resp_max);
    }
}

// A failing reader needs no per-case answer: the status alone decides the result, whatever reply
// size the wrapper allows.
TEST(Iso14443Requests, EveryWrapperPassesTheDeviceStatusOn) {
    for (const Case &c : cases()) {
        SCOPED_TRACE(c.name);
        RecordingReader r;
        r.answer_status(0x01);
        uint32_t dev = 0;
        EXPECT_EQ(c.call(r.handle(), &dev), KOX_DRV_READER_STATUS);
        // The status reported to the caller joins the high byte of the command code with the
        // device's byte: for 0x1403 it is 0x1401.
        EXPECT_EQ(dev, uint32_t(c.code & 0xFF00) | 0x01);
        // Handle 40 does not belong to the reader opened here; the wrapper must report that
        // instead of the reader status seen just before.
        EXPECT_EQ(c.call(40, &dev), KOX_DRV_INVALID_HANDLE);
    }
}

// The work buffer comes from the library's allocation point: when it cannot
// be had, the wrapper says so and sends nothing.
TEST(Iso14443Requests, AWorkBufferTheLibraryCannotAllocateIsRefusedUnsent) {
    RecordingReader r;
    uint8_t resp[64];
    uint32_t len = 0, dev = 0xDD;
    r.answer({0x90, 0x00}); // warm: the exchange itself allocates nothing from here on
    ASSERT_EQ(iso14443_4_exchange_apdu(r.handle(), kApdu, 5, resp, &len, sizeof resp, &dev),
              KOX_DRV_OK);
    // Taken after the warm-up call, so the comparison at the end covers the refused call alone.
    const size_t sent = r.commands().size();
    // Armed after the warm-up, so that the first allocation to fail is the one made by the next
    // exchange.
    kox_test::FailNthAllocation fail(1);
    EXPECT_EQ(iso14443_4_exchange_apdu(r.handle(), kApdu, 5, resp, &len, sizeof resp, &dev),
              KOX_DRV_OUT_OF_MEMORY);
    // Confirms that the injected failure was really hit, so the result comes from the allocation
    // and not from some other refusal.
    EXPECT_TRUE(fail.delivered());
    EXPECT_EQ(r.commands().size(), sent);
}

} // namespace
