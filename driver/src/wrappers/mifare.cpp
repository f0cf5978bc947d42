// MIFARE command wrappers (group 0x10): all regular rows.
#include "wrappers/wrapper.h"

namespace {

using namespace kox::drv;

constexpr Row kRows[] = {
    {0x1001, {u8()}, {u16().or_skip()}},  // Mif.Request
    {0x1002, {u8(), u32()}, {u32()}},     // Mif.Anticoll
    {0x1003, {u32()}, {u8().or_skip()}},  // Mif.Select
    {0x1005, {u8(), u8(), bytes(6)}, {}}, // Mif.AuthUser
    {0x1006, {u8()}, {bytes(16)}},        // Mif.Read
    {0x1007, {u8(), bytes(16)}, {}},      // Mif.Write
};
// A table that rows_valid rejects does not compile.
static_assert(rows_valid(kRows));

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status mifcmd_request(int handle, uint8_t mode, uint16_t *atqa,
                                          uint32_t *dev_status) {
    return run(find_row(kRows, 0x1001), handle, dev_status, {mode}, {atqa});
}

KOX_DRV_API kox_drv_status mifcmd_anticoll(int handle, uint8_t bit_count, uint32_t *snr,
                                           uint32_t *dev_status) {
    if (!snr) return refuse(dev_status); // also the input
    return run(find_row(kRows, 0x1002), handle, dev_status, {bit_count, *snr}, {snr});
}

KOX_DRV_API kox_drv_status mifcmd_select(int handle, uint32_t snr, uint8_t *answer,
                                         uint32_t *dev_status) {
    return run(find_row(kRows, 0x1003), handle, dev_status, {snr}, {answer});
}

// key must point to 6 bytes, the size fixed by the row.
KOX_DRV_API kox_drv_status mifcmd_auth_user(int handle, uint8_t a, uint8_t b, const uint8_t *key,
                                            uint32_t *dev_status) {
    return run(find_row(kRows, 0x1005), handle, dev_status, {a, b, key});
}

// data needs room for 16 bytes; no length is passed to say otherwise.
KOX_DRV_API kox_drv_status mifcmd_read(int handle, uint8_t block, uint8_t *data,
                                       uint32_t *dev_status) {
    return run(find_row(kRows, 0x1006), handle, dev_status, {block}, {data});
}

// Exactly 16 bytes are taken from data.
KOX_DRV_API kox_drv_status mifcmd_write(int handle, uint8_t block, const uint8_t *data,
                                        uint32_t *dev_status) {
    return run(find_row(kRows, 0x1007), handle, dev_status, {block, data});
}

} // extern "C"
