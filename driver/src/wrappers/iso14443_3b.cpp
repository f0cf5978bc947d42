// ISO 14443 type B wrappers (group 0x14) but the transparent command.
#include "wrappers/wrapper.h"

#include <algorithm>

namespace {

using namespace kox::drv;

constexpr size_t kAtqbSize = 11;       // bytes per card in the REQB answer
// This bounds the cards of one answer: 11 cards take 1 + 11 * 11 = 122 bytes, and a twelfth would
// need 133.
constexpr size_t kRequestBuffer = 128; // the driver's buffer size
constexpr size_t kAttribBuffer = 259;

constexpr Row kRows[] = {
    {0x1402, {u8(), u8()}, {by_hand()}}, // Iso14b.Request: counted ATQBs
    {0x1403, {by_hand()}, {by_hand()}},  // Iso14b.Attrib: the parts asked for
    {0x1404, {bytes(4).or_zeros()}, {}}, // Iso14b.Halt
    {0x1421, {bytes(2)}, {}},            // set transparent setting
    {0x1422, {}, {raw16()}, true},       // get transparent setting (a null output wins)
};
static_assert(rows_valid(kRows));

// Reads exactly kAtqbSize bytes from `b` without a check of its own; the caller has compared the
// card count with the received length.
void unpack_atqb(const uint8_t *b, iso14443_3b_ATQB &q) {
    std::copy(b, b + 4, q.pupi);
    std::copy(b + 4, b + 8, q.app_data);
    uint8_t p1 = b[8], p2 = b[9], p3 = b[10];
    // A p1 of 0x91 sets same_rate, picc_pcd_212 and pcd_picc_212. Bit 3 is not passed on.
    q.same_rate = (p1 >> 7) & 1;
    q.picc_pcd_847 = (p1 >> 6) & 1;
    q.picc_pcd_424 = (p1 >> 5) & 1;
    q.picc_pcd_212 = (p1 >> 4) & 1;
    q.pcd_picc_847 = (p1 >> 2) & 1;
    q.pcd_picc_424 = (p1 >> 1) & 1;
    q.pcd_picc_212 = p1 & 1;
    // These are the raw four-bit codes: a p2 of 0x81 gives max_frame_size 8, which is a code and
    // not a number of bytes, and protocol_type 1.
    q.max_frame_size = p2 >> 4;
    q.protocol_type = p2 & 0x0F;
    q.fwi = p3 >> 4;
    q.cid_supported = p3 & 1;
    q.nad_supported = (p3 >> 1) & 1;
}

// The 8 or 9 request bytes of ATTRIB.
void build_attrib(const iso14443_3b_Attrib_request &q, RequestWriter &w) {
    // tr0 and tr1 share the upper half: tr0 1 and tr1 2 give 0x60. The lower half is left free for
    // the two suppress flags.
    uint8_t b4 = uint8_t(((q.tr0 << 2) + q.tr1) << 4);
    b4 = uint8_t(b4 + flag_bit(q.suppress_eof, 0x08) + flag_bit(q.suppress_sof, 0x04));
    // dsi 1, dri 2 and fsdi 5 give 0x65, so the rates must fit in two bits each and fsdi in four.
    uint8_t b5 = uint8_t((((q.dsi << 2) + q.dri) << 4) + q.fsdi);
    w.bytes(q.pupi, 4).u8(b4).u8(b5).u8(1).u8(q.cid);
    // The ninth byte is left out when nothing is wanted; want_hlr with want_a makes it 5.
    // iso14443_3b_attrib() tests the same three fields to take the answer apart, so both places
    // must agree.
    if (q.want_hlr || q.want_b || q.want_a)
        w.u8((q.want_hlr ? 4 : 0) + (q.want_b ? 2 : 0) + (q.want_a ? 1 : 0));
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso14443_3b_request(int handle, const iso14443_3b_Request_request *req,
                                               iso14443_3b_ATQB *list, uint32_t *count,
                                               int capacity, uint32_t *dev_status) {
    if (!req) return refuse(dev_status);
    uint32_t send_size = 0, recv_size = 0;
    kox_drv_status st = kox_get_bufsize(handle, nullptr, &send_size, &recv_size);
    if (st != KOX_DRV_OK) return refuse(dev_status, st);
    uint8_t buf[kRequestBuffer];
    uint32_t resp_size = std::min<uint32_t>(std::max(send_size, recv_size), sizeof buf);
    Reply r = call(find_row(kRows, 0x1402), handle, dev_status,
                   {uint8_t(flag_bit(req->wakeup, 8) + req->slots), req->afi},
                   std::span(buf).first(resp_size), req->slots);
    if (!list) return KOX_DRV_INVALID_PARAMETER;
    if (r.status != KOX_DRV_OK) return r.status;
    size_t received = r.bytes.size();
    if (received < 1) return KOX_DRV_FRAME_FORMAT;
    int n = buf[0];
    if (n > capacity) return KOX_DRV_OUT_OF_MEMORY;
    if (1 + kAtqbSize * size_t(n) > received) return KOX_DRV_FRAME_FORMAT;
    for (int i = 0; i < n; ++i) unpack_atqb(buf + 1 + kAtqbSize * size_t(i), list[i]);
    if (count) *count = uint32_t(n);
    return KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status iso14443_3b_attrib(int handle, const iso14443_3b_Attrib_request *req,
                                              iso14443_3b_Attrib_response *resp,
                                              uint32_t *dev_status) {
    if (!req) return refuse(dev_status);
    uint8_t request[9];
    RequestWriter w(request);
    build_attrib(*req, w);
    uint8_t buf[kAttribBuffer];
    const Row &row = find_row(kRows, 0x1403);
    Reply reply = exchange(handle, row, row.timeout.ms(), w.written(), buf, dev_status);
    if (reply.status != KOX_DRV_OK || !resp) return reply.status;
    size_t received = reply.bytes.size();
    ResponseReader r(reply.bytes);
    iso14443_3b_Attrib_response parsed = *resp;
    if (req->want_a) parsed.resp_a = r.u8();
    if (req->want_b) parsed.resp_b = r.u8();
    const uint8_t *hlr = nullptr;
    if (req->want_hlr) {
        size_t at = r.position();
        parsed.hlr_len = r.u8();
        // The copy starts at the length byte itself, as it always did.
        hlr = !r.failed() && parsed.hlr_len <= received - at ? buf + at : nullptr;
        if (!hlr) return KOX_DRV_FRAME_FORMAT;
    }
    if (r.failed()) return KOX_DRV_FRAME_FORMAT;
    if (hlr && resp->hlr) std::copy(hlr, hlr + parsed.hlr_len, resp->hlr);
    *resp = parsed;
    return KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status iso14443_3b_halt(int handle, const uint8_t *pupi, uint32_t *dev_status) {
    return run(find_row(kRows, 0x1404), handle, dev_status, {pupi});
}

KOX_DRV_API kox_drv_status iso14443_3b_set_transparent_setting(int handle, const uint16_t *setting,
                                                               uint32_t *dev_status) {
    return run(find_row(kRows, 0x1421), handle, dev_status, {setting});
}

KOX_DRV_API kox_drv_status iso14443_3b_get_transparent_setting(int handle, uint16_t *setting,
                                                               uint32_t *dev_status) {
    return run(find_row(kRows, 0x1422), handle, dev_status, {}, {setting});
}

} // extern "C"
