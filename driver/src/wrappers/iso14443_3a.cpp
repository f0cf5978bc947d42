// ISO 14443 type A wrappers (group 0x13) but the transparent command.
#include "wrappers/wrapper.h"

namespace {

using namespace kox::drv;

// One buffer serves both directions of a select. It has to hold 2 bytes plus ISO14443_3A_MAX_UID
// each way, so it must grow along with that maximum.
constexpr size_t kSelectBuffer = 16;
// With 32 bytes, an ATS of TL, T0 and no interface bytes leaves up to 30 historical bytes for the
// record.
constexpr size_t kAtsBuffer = 32;

// The ATQA's UID size and anticollision bits.
kox_drv_status parse_atqa(ResponseReader &a, std::span<void *const> out) {
    auto *resp = output<iso14443_3a_Request_response>(out, 0);
    if (!resp) return KOX_DRV_INVALID_PARAMETER;
    const uint8_t *atqa = a.take(2);
    if (!atqa) return KOX_DRV_FRAME_FORMAT;
    resp->uid_size = atqa[0] >> 6;
    resp->anticoll_bits = atqa[0] & 0x1F;
    return KOX_DRV_OK;
}

// Steps 2..4 of taking an ATS apart, into `a` (a copy of the caller's
// record, so that the fields of absent parts keep their values).
bool parse_ats(ResponseReader &r, iso14443_3a_ATS &a) {
    uint8_t tl = r.u8();
    a.tl = tl;
    a.t0_present = tl > 1;
    // With TL 0 or 1 there is no T0, and the other flags keep what the caller's record held.
    // t0_present therefore has to be looked at before ta1_present and the rest.
    if (tl <= 1) return !r.failed();
    uint8_t t0 = r.u8();
    // A T0 of 0x78 announces TA, TB and TC and gives fsci 8. The announced bytes follow in the
    // order TA, TB, TC, so the three blocks below must stay in that order.
    a.tc1_present = (t0 >> 6) & 1;
    a.tb1_present = (t0 >> 5) & 1;
    a.ta1_present = (t0 >> 4) & 1;
    a.fsci = t0 & 0x0F;
    if (a.ta1_present) {
        uint8_t ta = r.u8();
        a.ta1_same_d = (ta >> 7) & 1, a.ds8 = (ta >> 6) & 1, a.ds4 = (ta >> 5) & 1;
        a.ds2 = (ta >> 4) & 1, a.dr8 = (ta >> 2) & 1, a.dr4 = (ta >> 1) & 1, a.dr2 = ta & 1;
    }
    if (a.tb1_present) {
        uint8_t tb = r.u8();
        // A TB of 0x81 gives fwi 8 and sfgi 1.
        a.fwi = tb >> 4;
        a.sfgi = tb & 0x0F;
    }
    if (a.tc1_present) {
        uint8_t tc = r.u8();
        a.cid_supported = (tc >> 1) & 1;
        a.nad_supported = tc & 1;
    }
    // Whatever follows the interface bytes is historical: TL 7 with TA, TB and TC present leaves 7
    // - 5 = 2 bytes. Their number is not stored here but follows from tl and the present flags.
    r.copy(a.historical, r.left()); // the reader ends at TL
    // A TL too small for the parts that T0 announces shows up here, in one check for all the reads
    // above.
    return !r.failed();
}

// SAK, UID length L, L UID bytes.
kox_drv_status parse_select(ResponseReader &r, std::span<void *const> out) {
    auto *resp = output<iso14443_3a_Select_response>(out, 0);
    if (!resp) return KOX_DRV_INVALID_PARAMETER;
    uint8_t sak = r.u8();
    uint8_t len = r.u8();
    const uint8_t *uid = len <= ISO14443_3A_MAX_UID ? r.take(len) : nullptr;
    if (!uid) return KOX_DRV_FRAME_FORMAT;
    resp->iso14443_4 = (sak >> 5) & 1;
    resp->uid_incomplete = (sak >> 2) & 1;
    resp->uid_len = len;
    for (uint8_t i = 0; i < len; ++i) resp->uid[i] = uid[i];
    return KOX_DRV_OK;
}

// The ATS, whose TL counts all of it: nothing of it may lie beyond what
// arrived.
kox_drv_status parse_request_ats(ResponseReader &answer, std::span<void *const> out) {
    auto *ats = output<iso14443_3a_ATS>(out, 0);
    if (!ats) return KOX_DRV_INVALID_PARAMETER;
    size_t received = answer.left();
    const uint8_t *bytes = answer.take(received);
    if (received < 1 || bytes[0] > received) return KOX_DRV_FRAME_FORMAT;
    ResponseReader r(bytes, bytes[0] ? bytes[0] : 1);
    iso14443_3a_ATS parsed = *ats;
    if (!parse_ats(r, parsed)) return KOX_DRV_FRAME_FORMAT;
    *ats = parsed;
    return KOX_DRV_OK;
}

// true: a null output record wins over the command's own failure.
constexpr Row kRows[] = {
    parsed(0x1302, {u8()}, parse_atqa, 2, true), // Iso14a.RequestLegacy
    parsed(0x1303, {by_hand()}, parse_select, 2 + ISO14443_3A_MAX_UID, true), // Iso14a.Select
    {0x1304, {}, {}},                                                         // Iso14a.Halt
    parsed(0x1305, {u8()}, parse_request_ats, kAtsBuffer, true),              // Iso14a.RequestATS
    {0x1306, {u8(), u8()}, {}},                                               // Iso14a.PerformPPS
    {0x1321, {bytes(2)}, {}},      // set transparent setting
    {0x1322, {}, {raw16()}, true}, // get transparent setting
};
// Checked while compiling, so a malformed row stops the build rather than a call.
static_assert(rows_valid(kRows));

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso14443_3a_request(int handle, uint8_t wakeup,
                                               iso14443_3a_Request_response *resp,
                                               uint32_t *dev_status) {
    return run(find_row(kRows, 0x1302), handle, dev_status, {wakeup == 1 ? 1 : 0}, {resp});
}

KOX_DRV_API kox_drv_status iso14443_3a_select(int handle, const iso14443_3a_Select_request *req,
                                              iso14443_3a_Select_response *resp,
                                              uint32_t *dev_status) {
    if (!req || req->bit_count > 8 * ISO14443_3A_MAX_UID) return refuse(dev_status);
    uint8_t buf[kSelectBuffer];
    RequestWriter w(buf);
    w.u8(req->level).u8(req->bit_count).bytes(req->uid, (req->bit_count + 7u) / 8);
    const Row &row = find_row(kRows, 0x1303);
    return run_request(row, handle, dev_status, w, row.timeout.ms(), {resp});
}

KOX_DRV_API kox_drv_status iso14443_3a_halt(int handle, uint32_t *dev_status) {
    return run(find_row(kRows, 0x1304), handle, dev_status, {});
}

KOX_DRV_API kox_drv_status iso14443_3a_request_ats(int handle, const iso14443_3a_RATSParam *param,
                                                   iso14443_3a_ATS *ats, uint32_t *dev_status) {
    if (!param) return refuse(dev_status);
    uint8_t req = uint8_t((param->fsdi << 4) + param->cid);
    return run(find_row(kRows, 0x1305), handle, dev_status, {req}, {ats});
}

KOX_DRV_API kox_drv_status iso14443_3a_perform_pps(int handle, const iso14443_3a_PPS_request *req,
                                                   uint32_t *dev_status) {
    if (!req) return refuse(dev_status);
    return run(find_row(kRows, 0x1306), handle, dev_status,
               {req->cid, uint8_t((req->dsi << 2) + req->dri)});
}

KOX_DRV_API kox_drv_status iso14443_3a_set_transparent_setting(int handle, const uint16_t *setting,
                                                               uint32_t *dev_status) {
    return run(find_row(kRows, 0x1321), handle, dev_status, {setting});
}

KOX_DRV_API kox_drv_status iso14443_3a_get_transparent_setting(int handle, uint16_t *setting,
                                                               uint32_t *dev_status) {
    return run(find_row(kRows, 0x1322), handle, dev_status, {}, {setting});
}

} // extern "C"
