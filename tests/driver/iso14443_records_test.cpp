// The public ISO 14443 records: sizes, field offsets and init defaults are
// part of the interface that compiled applications rely on.
#include "driver_fixture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Pointers are 8 bytes on the hosts this is built for.
static_assert(sizeof(void *) == 8);

// The field name is stringized into the failure message, because offsetof alone would leave only
// two numbers to compare. The cast to size_t keeps both operands unsigned.
#define KOX_EXPECT_AT(type, field, offset)                                                         \
    EXPECT_EQ(offsetof(type, field), size_t(offset)) << #field

// Expected values are plain numbers rather than expressions over the fields, so that inserting,
// widening or reordering a member fails here even when all callers still compile.
TEST(Iso14443Records, SizesAndOffsetsArePinned) {
    EXPECT_EQ(sizeof(iso14443_3a_PPS_request), 3u);
    EXPECT_EQ(sizeof(iso14443_3a_RATSParam), 2u);
    EXPECT_EQ(sizeof(iso14443_3a_Select_request), 12u);
    KOX_EXPECT_AT(iso14443_3a_Select_request, uid, 2);
    EXPECT_EQ(sizeof(iso14443_3a_Select_response), 13u);
    KOX_EXPECT_AT(iso14443_3a_Select_response, uid_len, 2);
    KOX_EXPECT_AT(iso14443_3a_Select_response, uid, 3);
    EXPECT_EQ(sizeof(iso14443_3a_Request_response), 2u);
    EXPECT_EQ(sizeof(iso14443_3a_ATS), 47u);
    KOX_EXPECT_AT(iso14443_3a_ATS, fsci, 5);
    KOX_EXPECT_AT(iso14443_3a_ATS, dr2, 12);
    KOX_EXPECT_AT(iso14443_3a_ATS, nad_supported, 16);
    KOX_EXPECT_AT(iso14443_3a_ATS, historical, 17);
    // The last member is an 8-byte pointer, which has to start at a multiple of 8: data sits at 16
    // and 16 + 8 gives the size of 24. On a host with 4-byte pointers these numbers would not
    // hold.
    EXPECT_EQ(sizeof(iso14443_3a_Transparent_request), 24u);
    KOX_EXPECT_AT(iso14443_3a_Transparent_request, length, 6);
    KOX_EXPECT_AT(iso14443_3a_Transparent_request, timeout, 8);
    KOX_EXPECT_AT(iso14443_3a_Transparent_request, speed_dri, 12);
    KOX_EXPECT_AT(iso14443_3a_Transparent_request, data, 16);
    EXPECT_EQ(sizeof(iso14443_3b_Transparent_request), 24u);
    KOX_EXPECT_AT(iso14443_3b_Transparent_request, length, 2);
    KOX_EXPECT_AT(iso14443_3b_Transparent_request, timeout, 4);
    KOX_EXPECT_AT(iso14443_3b_Transparent_request, speed_dri, 8);
    KOX_EXPECT_AT(iso14443_3b_Transparent_request, data, 16);
    // max_length starts at 4 and the pointer needs 8-byte alignment, so data begins at 8 and the
    // record ends at 16.
    EXPECT_EQ(sizeof(iso14443_Transparent_response), 16u);
    KOX_EXPECT_AT(iso14443_Transparent_response, bit_count, 2);
    KOX_EXPECT_AT(iso14443_Transparent_response, max_length, 4);
    KOX_EXPECT_AT(iso14443_Transparent_response, data, 8);
    EXPECT_EQ(sizeof(iso14443_3b_Request_request), 3u);
    EXPECT_EQ(sizeof(iso14443_3b_ATQB), 20u);
    KOX_EXPECT_AT(iso14443_3b_ATQB, app_data, 4);
    KOX_EXPECT_AT(iso14443_3b_ATQB, same_rate, 8);
    KOX_EXPECT_AT(iso14443_3b_ATQB, max_frame_size, 15);
    KOX_EXPECT_AT(iso14443_3b_ATQB, nad_supported, 19);
    EXPECT_EQ(sizeof(iso14443_3b_Attrib_request), 15u);
    KOX_EXPECT_AT(iso14443_3b_Attrib_request, tr0, 4);
    KOX_EXPECT_AT(iso14443_3b_Attrib_request, cid, 11);
    KOX_EXPECT_AT(iso14443_3b_Attrib_request, want_a, 14);
    EXPECT_EQ(sizeof(iso14443_3b_Attrib_response), 16u);
    KOX_EXPECT_AT(iso14443_3b_Attrib_response, hlr_len, 2);
    KOX_EXPECT_AT(iso14443_3b_Attrib_response, hlr, 8);
    // Ten one-byte members without padding: code_hi is the seventh and rate_lo the last. The
    // requests test fills this record by position, so the order matters as much as the size.
    EXPECT_EQ(sizeof(iso14443_4_SetupAPDU_request), 10u);
    KOX_EXPECT_AT(iso14443_4_SetupAPDU_request, code_hi, 6);
    KOX_EXPECT_AT(iso14443_4_SetupAPDU_request, rate_lo, 9);
}

// Returns a record with each byte set to 0xEE, so a member that an init function skips can be told
// from one it set to zero. T has to be a plain record, since memset writes straight over it.
template <typename T>
T filled() {
    T r;
    std::memset(&r, 0xEE, sizeof r);
    return r;
}

// Each init is expected to return the pointer it was given, which lets callers nest it inside the
// call that uses the record.
TEST(Iso14443Records, InitFillsTheDefaultsAndNothingElse) {
    auto pps = filled<iso14443_3a_PPS_request>();
    EXPECT_EQ(iso14443_3a_init_PPS_request(&pps), &pps);
    // The sum checks three fields at once: if one still held the fill value while the others were
    // zero, the result would not be 0.
    EXPECT_EQ(pps.cid + pps.dsi + pps.dri, 0);

    auto rats = filled<iso14443_3a_RATSParam>();
    EXPECT_EQ(iso14443_3a_init_RATSParam(&rats), &rats);
    EXPECT_EQ(rats.fsdi, 5);
    EXPECT_EQ(rats.cid, 0);

    auto sel = filled<iso14443_3a_Select_request>();
    EXPECT_EQ(iso14443_3a_init_Select_request(&sel), &sel);
    EXPECT_EQ(sel.level + sel.bit_count, 0);
    // The UID keeps the fill value: init leaves it alone, and bit_count 0 says that none of its
    // bits are known.
    EXPECT_EQ(sel.uid[0], 0xEE);

    auto ta = filled<iso14443_3a_Transparent_request>();
    EXPECT_EQ(iso14443_3a_init_Transparent_request(&ta), &ta);
    EXPECT_EQ(ta.ctrl_bit5 + ta.bit_mode + ta.ctrl_bit3 + ta.ctrl_bit2, 0);
    // Both flags default to 1, hence the sum of 2. Together they form the control byte 0x03 that
    // the default frame sends.
    EXPECT_EQ(ta.ctrl_bit1 + ta.ctrl_bit0, 2);
    EXPECT_EQ(ta.length, 0);
    EXPECT_EQ(ta.timeout, 200);
    EXPECT_EQ(ta.speed_change, 1);
    EXPECT_EQ(ta.speed_dsi + ta.speed_dri, 0);
    // UINTPTR_MAX / 0xFF is 0x0101010101010101, and times 0xEE it is a pointer made of 0xEE bytes.
    // The caller must therefore set data itself before sending a frame with a length above 0.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ta.data), UINTPTR_MAX / 0xFF * 0xEE) << "data not set";

    auto tb = filled<iso14443_3b_Transparent_request>();
    EXPECT_EQ(iso14443_3b_init_Transparent_request(&tb), &tb);
    // Unlike type A, both control bits start cleared here.
    EXPECT_EQ(tb.ctrl_bit1 + tb.ctrl_bit0 + tb.length + tb.speed_dsi + tb.speed_dri, 0);
    EXPECT_EQ(tb.timeout, 200);
    EXPECT_EQ(tb.speed_change, 1);

    auto reqb = filled<iso14443_3b_Request_request>();
    EXPECT_EQ(iso14443_3b_init_Request_request(&reqb), &reqb);
    EXPECT_EQ(reqb.wakeup + reqb.slots + reqb.afi, 0);

    auto at = filled<iso14443_3b_Attrib_request>();
    EXPECT_EQ(iso14443_3b_init_Attrib_request(&at), &at);
    EXPECT_EQ(at.pupi[0], 0xEE) << "PUPI not set";
    EXPECT_EQ(at.fsdi, 5);
    EXPECT_EQ(at.tr0 + at.tr1 + at.suppress_eof + at.suppress_sof + at.dsi + at.dri + at.cid +
                  at.want_hlr + at.want_b + at.want_a,
              0);

    auto setup = filled<iso14443_4_SetupAPDU_request>();
    EXPECT_EQ(iso14443_4_init_SetupAPDU_request(&setup), &setup);
    // Both options default to 1, which makes the first request byte 8 + 4 = 0x0C.
    EXPECT_EQ(setup.opt_8 + setup.opt_4, 2);
    EXPECT_EQ(setup.opt_2 + setup.opt_1 + setup.byte1 + setup.byte2 + setup.rate_hi + setup.rate_lo,
              0);
    EXPECT_EQ(setup.code_hi, 5);
    EXPECT_EQ(setup.code_lo, 5);
}

TEST(Iso14443Records, InitOfANullRecordAnswersNull) {
    EXPECT_EQ(iso14443_3a_init_PPS_request(nullptr), nullptr);
    EXPECT_EQ(iso14443_3a_init_RATSParam(nullptr), nullptr);
    EXPECT_EQ(iso14443_3a_init_Select_request(nullptr), nullptr);
    EXPECT_EQ(iso14443_3a_init_Transparent_request(nullptr), nullptr);
    EXPECT_EQ(iso14443_3b_init_Transparent_request(nullptr), nullptr);
    EXPECT_EQ(iso14443_3b_init_Request_request(nullptr), nullptr);
    EXPECT_EQ(iso14443_3b_init_Attrib_request(nullptr), nullptr);
    EXPECT_EQ(iso14443_4_init_SetupAPDU_request(nullptr), nullptr);
}

// One function can serve both names because both records are 3 bytes long and default to all
// zeros. Giving either record another size or a nonzero default means separating the two
// functions.
TEST(Iso14443Records, RequestInitOfTypeBIsThePpsInit) {
    // Read back through volatile: an optimiser may assume that two declared
    // functions never share an address and fold a direct comparison.
    volatile uintptr_t type_b = reinterpret_cast<uintptr_t>(&iso14443_3b_init_Request_request);
    volatile uintptr_t pps = reinterpret_cast<uintptr_t>(&iso14443_3a_init_PPS_request);
    EXPECT_EQ(uintptr_t(type_b), uintptr_t(pps));
}

} // namespace
