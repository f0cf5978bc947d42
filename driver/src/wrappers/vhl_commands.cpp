// VHL wrappers: select, serial number, memory, ATR, APDU.
#include "kox_driver_vhl.h"
#include "wrappers/wrapper.h"

#include <algorithm>

using namespace kox::drv;

namespace {

// A length byte, then that many ATR bytes.
kox_drv_status parse_atr(ResponseReader &a, std::span<void *const> out) {
    auto *length = output<uint8_t>(out, 0);
    auto *atr = output<uint8_t>(out, 1);
    if (!length || !atr) return KOX_DRV_INVALID_PARAMETER;
    uint8_t n = a.u8();
    auto bytes = a.take_span(n);
    if (a.failed()) return a.status();
    std::copy(bytes.begin(), bytes.end(), atr);
    *length = n;
    return KOX_DRV_OK;
}

constexpr Row kRows[] = {
    // code  request fields  answer fields
    {0x0100, {u16(), u8(), u8()}, {u8().or_fewer().or_skip()}}, // VHL.Select
    {0x0101, {}, {by_hand()}},                   // VHL.GetSnr: what arrived, and its length
    {0x0102, {u8(), u16(), u16()}, {by_hand()}}, // VHL.Read: exactly length bytes
    {0x0103, {by_hand()}, {}},                   // VHL.Write
    {0x0104, {}, {}},                            // VHL.IsSelected
    parsed(0x0105, {}, parse_atr, 1 + KOX_DRV_VHL_ATR_SIZE), // VHL.GetLegacyATR
    {0x0106, {by_hand()}, {by_hand()}},                      // VHL.ExchangeAPDU
};
static_assert(rows_valid(kRows));

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status vhl_select(int handle, uint16_t card_types, uint8_t a, uint8_t b,
                                      uint8_t *answer, uint32_t *dev_status) {
    return run(find_row(kRows, 0x0100), handle, dev_status,
               {card_types, flag_bit(a, 1), flag_bit(b, 1)}, {answer});
}

KOX_DRV_API kox_drv_status vhl_get_snr(int handle, uint8_t *snr, uint8_t *length,
                                       uint32_t *dev_status) {
    if (length) *length = 0;
    if (!snr) return refuse(dev_status);
    Reply r = call(find_row(kRows, 0x0101), handle, dev_status, {}, {snr, KOX_DRV_VHL_SNR_SIZE});
    if (length) *length = uint8_t(r.bytes.size());
    if (r.status != KOX_DRV_OK) return r.status;
    return r.overflow ? KOX_DRV_BUFFER_TOO_SMALL : KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status vhl_read(int handle, uint8_t file, uint16_t address, uint16_t length,
                                    uint8_t *data, uint32_t *dev_status) {
    if (!data && length) return refuse(dev_status);
    Reply r = call(find_row(kRows, 0x0102), handle, dev_status, {file, address, length},
                   {data, data ? length : 0u});
    if (r.status != KOX_DRV_OK) return r.status;
    return r.overflow || r.bytes.size() != length ? KOX_DRV_FRAME_FORMAT : KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status vhl_write(int handle, uint8_t file, uint16_t address, uint16_t length,
                                     const uint8_t *data, uint32_t *dev_status) {
    if (!data && length) return refuse(dev_status);
    HeapBuffer buf(size_t(length) + 5);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    RequestWriter q(buf.span());
    q.u8(file).u16(address).u16(length).bytes(data, data ? length : 0u);
    const Row &row = find_row(kRows, 0x0103);
    return run_request(row, handle, dev_status, q, row.timeout.ms(length));
}

KOX_DRV_API kox_drv_status vhl_is_selected(int handle, uint32_t *dev_status) {
    return run(find_row(kRows, 0x0104), handle, dev_status, {});
}

KOX_DRV_API kox_drv_status vhl_get_atr(int handle, uint8_t *length, uint8_t *atr,
                                       uint32_t *dev_status) {
    return run(find_row(kRows, 0x0105), handle, dev_status, {}, {length, atr});
}

// The answer: two bytes, then the response APDU.
KOX_DRV_API kox_drv_status vhl_exchange_apdu(int handle, uint8_t option, uint16_t apdu_len,
                                             const uint8_t *apdu, uint16_t *resp_len, uint8_t *resp,
                                             uint16_t capacity, uint32_t *dev_status) {
    if (!apdu && apdu_len) return refuse(dev_status);
    HeapBuffer buf(size_t(std::max(apdu_len, capacity)) + 3);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    RequestWriter q(buf.span());
    q.u8(option).u16(apdu_len).bytes(apdu, apdu ? apdu_len : 0u);
    const Row &row = find_row(kRows, 0x0106);
    Reply r = exchange(handle, row, row.timeout.ms(apdu_len) + capacity, q.written(),
                       buf.span().first(size_t(capacity) + 2), dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!resp_len || !resp) return KOX_DRV_INVALID_PARAMETER;
    if (r.overflow) return KOX_DRV_BUFFER_TOO_SMALL;
    if (r.bytes.size() < 2) return KOX_DRV_FRAME_FORMAT;
    auto body = r.bytes.subspan(2);
    std::copy(body.begin(), body.end(), resp);
    *resp_len = uint16_t(body.size());
    return KOX_DRV_OK;
}

} // extern "C"
