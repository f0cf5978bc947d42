// The transparent commands of both types: a raw frame to the card and its
// answer, in a work buffer sized by the driver's buffer sizes.
#include "wrappers/wrapper.h"

#include <algorithm>

namespace {

using namespace kox::drv;

// Both commands turn their record into a Frame and hand it to transparent(), which checks it,
// sends it and gives the answer to unpack(). The header takes at most 1 + 2 + 2 + 1 bytes.
constexpr uint32_t kHeaderMax = 6; // control, length (2), timeout (2), speed

constexpr Row kRows[] = {
    {0x1320, {by_hand()}, {by_hand()}}, // Iso14a.TransparentCmd
    {0x1420, {by_hand()}, {by_hand()}}, // Iso14b.TransparentCmd
};
static_assert(rows_valid(kRows));

// What differs between the type A and the type B request.
struct Frame {
    uint8_t control;
    bool bit_mode;
    // Counts bits when bit_mode is set and bytes otherwise; it is sent to the device in that same
    // unit.
    int16_t length;
    int16_t timeout;
    bool speed_change;
    // Sent only when speed_change is set; otherwise the header is one byte shorter.
    uint8_t speed;
    const uint8_t *data;
};

// The data bytes of the answer, checked against what arrived and what the
// caller's buffer holds; outputs are written only when everything fits.
kox_drv_status unpack(std::span<const uint8_t> received, bool bit_mode, bool write_bit_count,
                      iso14443_Transparent_response *resp) {
    if (!resp->data) return KOX_DRV_INVALID_PARAMETER;
    ResponseReader r(received);
    uint16_t length = r.u16();
    uint16_t bit_count = bit_mode ? r.u16() : 0;
    const uint8_t *data = r.take(length);
    if (!data) return KOX_DRV_FRAME_FORMAT;
    if (length > resp->max_length) return KOX_DRV_BUFFER_TOO_SMALL;
    std::copy(data, data + length, resp->data);
    resp->length = length;
    if (write_bit_count) resp->bit_count = bit_count;
    return KOX_DRV_OK;
}

kox_drv_status transparent(int handle, const Row &row, const Frame &f, bool type_a,
                           iso14443_Transparent_response *resp, uint32_t *dev_status) {
    int bytes = f.bit_mode ? (f.length + 7) / 8 : f.length;
    if (f.length < 0 || f.timeout < 0) return refuse(dev_status);
    uint32_t send_size = 0, recv_size = 0;
    kox_drv_status st = kox_get_bufsize(handle, nullptr, &send_size, &recv_size);
    if (st != KOX_DRV_OK) return refuse(dev_status, st);
    if (uint32_t(bytes) > send_size) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    if (!f.data || !resp || resp->max_length < 0) return refuse(dev_status);
    // Room for the largest frame with its header, and for the largest answer.
    size_t work_size = std::max(send_size, recv_size) + kHeaderMax;
    HeapBuffer work(work_size);
    if (!work.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    RequestWriter w(work.data(), work_size);
    w.u8(f.control).u16(uint16_t(f.length)).u16(uint16_t(f.timeout));
    if (f.speed_change) w.u8(f.speed);
    w.bytes(f.data, size_t(bytes));
    if (w.overflow()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    uint32_t resp_size = std::min<uint32_t>(recv_size, uint32_t(resp->max_length) + 4);
    Reply r = exchange(handle, row, row.timeout.ms(uint32_t(f.timeout)), w.written(),
                       work.span().first(resp_size), dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    return unpack(r.bytes, f.bit_mode, type_a, resp);
}

// dsi 2 and dri 1 give 9; each has to fit in two bits.
uint8_t speed_byte(uint8_t dsi, uint8_t dri) {
    return uint8_t((dsi << 2) + dri);
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso14443_3a_transparent_cmd(int handle,
                                                       const iso14443_3a_Transparent_request *req,
                                                       iso14443_Transparent_response *resp,
                                                       uint32_t *dev_status) {
    if (!req) return refuse(dev_status);
    uint8_t control = uint8_t(flag_bit(req->ctrl_bit5, 0x20) | flag_bit(req->bit_mode, 0x10) |
                              flag_bit(req->ctrl_bit3, 0x08) | flag_bit(req->ctrl_bit2, 0x04) |
                              flag_bit(req->ctrl_bit1, 0x02) | flag_bit(req->ctrl_bit0, 0x01));
    Frame f{control,      req->bit_mode == 1,     req->length,
            req->timeout, req->speed_change == 1, speed_byte(req->speed_dsi, req->speed_dri),
            req->data};
    return transparent(handle, find_row(kRows, 0x1320), f, true, resp, dev_status);
}

KOX_DRV_API kox_drv_status iso14443_3b_transparent_cmd(int handle,
                                                       const iso14443_3b_Transparent_request *req,
                                                       iso14443_Transparent_response *resp,
                                                       uint32_t *dev_status) {
    if (!req) return refuse(dev_status);
    uint8_t control = uint8_t(flag_bit(req->ctrl_bit1, 0x02) | flag_bit(req->ctrl_bit0, 0x01));
    Frame f{control,
            false,
            req->length,
            req->timeout,
            req->speed_change == 1,
            speed_byte(req->speed_dsi, req->speed_dri),
            req->data};
    return transparent(handle, find_row(kRows, 0x1420), f, false, resp, dev_status);
}

} // extern "C"
