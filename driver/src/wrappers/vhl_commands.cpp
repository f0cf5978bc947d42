// VHL wrappers: select, serial number, memory, ATR, APDU.
#include "kox_driver_vhl.h"
#include "wrappers/vhl_table.h"

#include <algorithm>

using namespace kox::drv;
using namespace kox::drv::vhl;

extern "C" {

KOX_DRV_API kox_drv_status vhl_select(int handle, uint16_t card_types, uint8_t a, uint8_t b,
                                      uint8_t *answer, uint32_t *dev_status) {
    std::array<uint8_t, 4> req{};
    Request(req).u16(card_types).flag(a).flag(b);
    const auto &row = vhl::row(Select);
    std::span<uint8_t> out = answer ? std::span<uint8_t>(answer, 1) : std::span<uint8_t>();
    return exchange(handle, row, row.timeout(), req, out, dev_status).status;
}

KOX_DRV_API kox_drv_status vhl_get_snr(int handle, uint8_t *snr, uint8_t *length,
                                       uint32_t *dev_status) {
    if (length) *length = 0;
    if (!snr) return refuse(dev_status);
    const auto &row = vhl::row(GetSnr);
    Reply r = exchange(handle, row, row.timeout(), {}, {snr, KOX_DRV_VHL_SNR_SIZE}, dev_status);
    if (length) *length = uint8_t(r.bytes.size());
    if (r.status != KOX_DRV_OK) return r.status;
    return r.overflow ? KOX_DRV_BUFFER_TOO_SMALL : KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status vhl_read(int handle, uint8_t file, uint16_t address, uint16_t length,
                                    uint8_t *data, uint32_t *dev_status) {
    if (!data && length) return refuse(dev_status);
    std::array<uint8_t, 5> req{};
    Request(req).u8(file).u16(address).u16(length);
    const auto &row = vhl::row(Read);
    Reply r =
        exchange(handle, row, row.timeout(length), req, {data, data ? length : 0u}, dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    return r.overflow || r.bytes.size() != length ? KOX_DRV_FRAME_FORMAT : KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status vhl_write(int handle, uint8_t file, uint16_t address, uint16_t length,
                                     const uint8_t *data, uint32_t *dev_status) {
    if (!data && length) return refuse(dev_status);
    HeapBuffer buf(size_t(length) + 5);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    Request q(buf.span());
    q.u8(file).u16(address).u16(length).bytes({data, data ? length : 0u});
    const auto &row = vhl::row(Write);
    return exchange(handle, row, row.timeout(length), q.bytes(), {}, dev_status).status;
}

KOX_DRV_API kox_drv_status vhl_is_selected(int handle, uint32_t *dev_status) {
    const auto &row = vhl::row(IsSelected);
    return exchange(handle, row, row.timeout(), {}, {}, dev_status).status;
}

KOX_DRV_API kox_drv_status vhl_get_atr(int handle, uint8_t *length, uint8_t *atr,
                                       uint32_t *dev_status) {
    std::array<uint8_t, 1 + KOX_DRV_VHL_ATR_SIZE> out{};
    const auto &row = vhl::row(GetLegacyATR);
    Reply r = exchange(handle, row, row.timeout(), {}, out, dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!length || !atr) return KOX_DRV_INVALID_PARAMETER;
    Answer a(r.bytes);
    uint8_t n = a.u8();
    auto bytes = a.take_span(n);
    if (a.failed()) return a.status();
    copy_out(atr, bytes);
    *length = n;
    return KOX_DRV_OK;
}

// The answer: two bytes, then the response APDU.
KOX_DRV_API kox_drv_status vhl_exchange_apdu(int handle, uint8_t option, uint16_t apdu_len,
                                             const uint8_t *apdu, uint16_t *resp_len, uint8_t *resp,
                                             uint16_t capacity, uint32_t *dev_status) {
    if (!apdu && apdu_len) return refuse(dev_status);
    HeapBuffer buf(size_t(std::max(apdu_len, capacity)) + 3);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    Request q(buf.span());
    q.u8(option).u16(apdu_len).bytes({apdu, apdu ? apdu_len : 0u});
    const auto &row = vhl::row(ExchangeAPDU);
    Reply r = exchange(handle, row, row.timeout(uint32_t(apdu_len)) + capacity, q.bytes(),
                       buf.span().first(size_t(capacity) + 2), dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!resp_len || !resp) return KOX_DRV_INVALID_PARAMETER;
    if (r.overflow) return KOX_DRV_BUFFER_TOO_SMALL;
    if (r.bytes.size() < 2) return KOX_DRV_FRAME_FORMAT;
    auto body = r.bytes.subspan(2);
    copy_out(resp, body);
    *resp_len = uint16_t(body.size());
    return KOX_DRV_OK;
}

} // extern "C"
