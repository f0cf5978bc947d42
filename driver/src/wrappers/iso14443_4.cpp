// ISO 14443-4 wrappers (group 0x16).
#include "wrappers/wrapper.h"

namespace {

using namespace kox::drv;

constexpr Row kRows[] = {
    {0x1600, {u8(), u8(), u8(), u8(), u8()}, {}}, // Iso14L4.SetupAPDU
    {0x1601, {by_hand()}, {by_hand()}},           // Iso14L4.ExchangeAPDU: the caller's buffer
    {0x1602, {}, {}},                             // Iso14L4.Deselect
};
static_assert(rows_valid(kRows));

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso14443_4_setup_apdu(int handle,
                                                 const iso14443_4_SetupAPDU_request *req,
                                                 uint32_t *dev_status) {
    if (!req) return refuse(dev_status);
    uint8_t options = uint8_t(flag_bit(req->opt_8, 8) + flag_bit(req->opt_4, 4) +
                              flag_bit(req->opt_2, 2) + flag_bit(req->opt_1, 1));
    return run(find_row(kRows, 0x1600), handle, dev_status,
               {options, req->byte1, req->byte2, uint8_t((req->code_hi << 4) + req->code_lo),
                uint8_t((req->rate_hi << 2) + req->rate_lo)});
}

KOX_DRV_API kox_drv_status iso14443_4_exchange_apdu(int handle, const uint8_t *apdu, int apdu_len,
                                                    uint8_t *resp, uint32_t *resp_len,
                                                    uint32_t resp_size, uint32_t *dev_status) {
    if (apdu_len < 0 || apdu_len > 0xFFFF || (!apdu && apdu_len > 0)) return refuse(dev_status);
    size_t size = size_t(apdu_len) + 2;
    HeapBuffer request(size);
    if (!request.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    RequestWriter w(request.data(), size);
    w.u16(uint32_t(apdu_len)).bytes(apdu, size_t(apdu_len));
    // The answer goes straight to the caller, length and size passed through.
    const Row &row = find_row(kRows, 0x1601);
    return kox_exec_command(handle, uint8_t(row.code >> 8), uint8_t(row.code), w.data(), w.size(),
                            row.timeout.ms(uint32_t(apdu_len)), dev_status, resp, resp_len,
                            resp_size);
}

KOX_DRV_API kox_drv_status iso14443_4_deselect(int handle, uint32_t *dev_status) {
    return run(find_row(kRows, 0x1602), handle, dev_status, {});
}

} // extern "C"
