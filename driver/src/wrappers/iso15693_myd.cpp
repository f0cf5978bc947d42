// The my-d label commands.
#include "kox_driver_iso15693.h"
#include "wrappers/wrapper.h"

#include <algorithm>

using namespace kox::drv;

namespace {

constexpr int kMydWriteMax = 16;

// Flags, a length N and N bytes.
kox_drv_status parse_read(ResponseReader &a, std::span<void *const> out) {
    auto *length = output<uint32_t>(out, 0);
    auto *data = output<uint8_t>(out, 1);
    auto *flags = output<uint8_t>(out, 2);
    if (!length || !data || !flags) return KOX_DRV_INVALID_PARAMETER;
    uint8_t label_flags = a.u8(), n = a.u8();
    auto bytes = a.take_span(n);
    if (a.failed()) return a.status();
    std::copy(bytes.begin(), bytes.end(), data);
    *length = n;
    *flags = label_flags;
    return KOX_DRV_OK;
}

constexpr Row kRows[] = {
    {0x2028, {by_hand()}, {u8()}},                                       // Iso15.MydAuthenticate
    parsed(0x2029, {u8(), u16()}, parse_read, 2 + KOX_DRV_MYD_READ_MAX), // Iso15.MydRead
    {0x202A, {by_hand()}, {u8()}},                                       // Iso15.MydWrite
};
static_assert(rows_valid(kRows));

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso15693_myd_authenticate(int handle,
                                                     const iso15693_MydAuthenticate_settings *s,
                                                     uint8_t *flags, uint32_t *dev_status) {
    if (!s) return refuse(dev_status);
    std::array<uint8_t, 34> room{}; // param, what, UID 8, key 16, extra 8
    RequestWriter q(room);
    q.u8(s->param).u8(flag_bit(s->with_uid, 1) | flag_bit(s->with_key, 2) |
                      flag_bit(s->with_extra, 4));
    if (s->with_uid == 1) q.bytes(s->uid);
    if (s->with_key == 1)
        q.bytes(s->key);
    else
        q.u8(s->key_number);
    if (s->with_extra == 1) q.bytes(s->extra);
    const Row &row = find_row(kRows, 0x2028);
    return run_request(row, handle, dev_status, q, row.timeout.ms(), {flags});
}

KOX_DRV_API kox_drv_status iso15693_myd_read(int handle, const iso15693_MydRead_settings *s,
                                             uint32_t *length, uint8_t *data, uint8_t *flags,
                                             uint32_t *dev_status) {
    if (!s) return refuse(dev_status);
    return run(find_row(kRows, 0x2029), handle, dev_status,
               {flag_bit(s->opt_1, 1) | flag_bit(s->opt_2, 2), s->address}, {length, data, flags});
}

// Flags byte, address, then either the value's low byte and data[0]
// (opt_08) or the length and that many bytes of the record's data.
KOX_DRV_API kox_drv_status iso15693_myd_write(int handle, const iso15693_MydWrite_request *r,
                                              uint8_t *flags, uint32_t *dev_status) {
    if (!r) return refuse(dev_status);
    bool single = r->opt_08 == 1;
    if (!single && (r->length < 0 || r->length > kMydWriteMax)) return refuse(dev_status);
    std::array<uint8_t, 4 + kMydWriteMax> room{};
    RequestWriter q(room);
    q.u8(flag_bit(r->opt_01, 0x01) | flag_bit(r->opt_02, 0x02) | flag_bit(r->opt_04, 0x04) |
         flag_bit(r->opt_08, 0x08) | flag_bit(r->opt_20, 0x20))
        .u16(uint32_t(r->address));
    if (single)
        q.u8(uint8_t(r->value)).u8(r->data[0]);
    else
        q.u8(uint8_t(r->length)).bytes(r->data, size_t(r->length));
    const Row &row = find_row(kRows, 0x202A);
    return run_request(row, handle, dev_status, q, row.timeout.ms(), {flags});
}

} // extern "C"
