// ISO 15693 wrappers: reader parameter, inventory, addressing, the label's
// identification bytes, system information and security status.
#include "kox_driver_iso15693.h"
#include "wrappers/wrapper.h"

#include <algorithm>

using namespace kox::drv;

// The sizes of the records are pinned while compiling, so that a new or padded field cannot
// silently shift the layout that callers share. A UID entry is 8 UID bytes and the DSFID.
static_assert(sizeof(iso15693_UID_entry) == 9);
static_assert(sizeof(iso15693_SystemInformation) == 17);
static_assert(sizeof(iso15693_MydAuthenticate_settings) == 37);

namespace {

constexpr size_t kUidSize = 8;
constexpr size_t kMaxListed = 255; // the answer counts its labels in one byte

// The parameter byte as its four bits.
kox_drv_status parse_param(ResponseReader &a, std::span<void *const> out) {
    auto *param = output<iso15693_SetParam_request>(out, 0);
    if (!param) return KOX_DRV_INVALID_PARAMETER;
    uint8_t b = a.u8();
    if (a.failed()) return a.status();
    param->param_bit3 = (b >> 3) & 1;
    param->param_bit2 = (b >> 2) & 1;
    param->param_bit1 = (b >> 1) & 1;
    param->param_bit0 = b & 1;
    return KOX_DRV_OK;
}

// Flags, information flags, UID, then DSFID (bit 0), AFI (bit 1), memory
// size (bit 2: blocks - 1, block size - 1) and IC reference (bit 3).
kox_drv_status parse_system_information(ResponseReader &a, std::span<void *const> out) {
    auto *info = output<iso15693_SystemInformation>(out, 0);
    auto *flags = output<uint8_t>(out, 1);
    if (!info || !flags) return KOX_DRV_INVALID_PARAMETER;
    uint8_t label_flags = a.u8(), items = a.u8();
    auto uid = a.take_span(kUidSize);
    iso15693_SystemInformation got = *info;
    if (items & 0x01) got.dsfid = a.u8();
    if (items & 0x02) got.afi = a.u8();
    if (items & 0x04) {
        got.block_count = uint8_t(a.u8() + 1);
        got.block_size = uint8_t(a.u8() + 1);
    }
    if (items & 0x08) got.ic_ref = a.u8();
    if (a.failed()) return a.status();
    got.has_dsfid = items & 0x01;
    got.has_afi = (items >> 1) & 1;
    got.has_mem_size = (items >> 2) & 1;
    got.has_ic_ref = (items >> 3) & 1;
    std::copy(uid.begin(), uid.end(), got.uid);
    *info = got;
    *flags = label_flags;
    return KOX_DRV_OK;
}

constexpr Row kRows[] = {
    // code  request fields  answer fields
    {0x2000, {u8()}, {}},                             // Iso15.SetParam
    parsed(0x2001, {}, parse_param, 1),               // Iso15.GetParam
    {0x2002, {by_hand()}, {by_hand()}},               // Iso15.GetUIDList
    {0x2003, {by_hand()}, {}},                        // Iso15.SetMode: UID when given
    {0x2004, {}, {}},                                 // Iso15.StayQuiet
    {0x2007, {u8()}, {u8()}},                         // Iso15.LockBlock
    {0x2008, {}, {u8()}},                             // Iso15.ResetToReady
    {0x2009, {u8()}, {u8()}},                         // Iso15.WriteAFI
    {0x200A, {}, {u8()}},                             // Iso15.LockAFI
    {0x200B, {u8()}, {u8()}},                         // Iso15.WriteDSFID
    {0x200C, {}, {u8()}},                             // Iso15.LockDSFID
    parsed(0x200D, {}, parse_system_information, 15), // Iso15.GetSystemInformation
    {0x200E, {u8(), u8()}, {by_hand()}},              // Iso15.GetSecurityStatus
};
static_assert(rows_valid(kRows));

struct UidListAnswer {
    kox_drv_status status;
    uint8_t more;
    uint8_t count;
    // A view into the reply, not a copy, so the receive buffer has to live until store_uid_list()
    // is done.
    std::span<const uint8_t> entries;
};

UidListAnswer read_uid_list(const Reply &r, size_t entry, int capacity) {
    if (r.status != KOX_DRV_OK) return {r.status, 0, 0, {}};
    ResponseReader a(r.bytes);
    uint8_t more = a.u8() != 0;
    uint8_t count = a.u8();
    if (a.failed()) return {a.status(), 0, 0, {}};
    if (count > capacity) return {KOX_DRV_BUFFER_TOO_SMALL, 0, 0, {}};
    auto entries = a.take_span(count * entry);
    return {a.status(), more, count, entries};
}

// Writes through count and list unchecked, so the caller has to rule out null for both; only more
// may be null.
void store_uid_list(const UidListAnswer &u, size_t entry, uint8_t *more, uint32_t *count,
                    iso15693_UID_entry *list) {
    for (size_t i = 0; i < u.count; ++i) {
        auto e = u.entries.subspan(i * entry, entry);
        std::copy_n(e.begin(), kUidSize, list[i].uid);
        // Without DSFIDs in the answer, the dsfid of the caller's entries stays as it was.
        if (entry > kUidSize) list[i].dsfid = e[kUidSize];
    }
    if (more) *more = u.more;
    *count = u.count;
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso15693_set_param(int handle, const iso15693_SetParam_request *req,
                                              uint32_t *dev_status) {
    if (!req) return refuse(dev_status);
    uint8_t b = flag_bit(req->param_bit3, 8) | flag_bit(req->param_bit2, 4) |
                flag_bit(req->param_bit1, 2) | flag_bit(req->param_bit0, 1);
    return run(find_row(kRows, 0x2000), handle, dev_status, {b});
}

KOX_DRV_API kox_drv_status iso15693_get_param(int handle, iso15693_SetParam_request *out,
                                              uint32_t *dev_status) {
    return run(find_row(kRows, 0x2001), handle, dev_status, {}, {out});
}

KOX_DRV_API kox_drv_status iso15693_get_uid_list(int handle, const iso15693_GetUIDList_request *req,
                                                 uint8_t *more, uint32_t *count,
                                                 iso15693_UID_entry *list, int capacity,
                                                 uint32_t *dev_status) {
    if (!req || capacity < 0) return refuse(dev_status);
    size_t entry = req->with_dsfid == 1 ? kUidSize + 1 : kUidSize;
    HeapBuffer buf(entry * std::min(size_t(capacity), kMaxListed) + 2);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    std::array<uint8_t, 2> room{};
    RequestWriter q(room);
    q.u8(flag_bit(req->use_afi, 0x10) | flag_bit(req->req_bit3, 0x08) |
         flag_bit(req->req_bit2, 0x04) | flag_bit(req->with_dsfid, 0x02) |
         flag_bit(req->req_bit0, 0x01));
    if (req->use_afi == 1) q.u8(req->afi);
    const Row &row = find_row(kRows, 0x2002);
    Reply r = exchange(handle, row, row.timeout.ms(uint32_t(capacity)), q.written(), buf.span(),
                       dev_status);
    UidListAnswer u = read_uid_list(r, entry, capacity);
    if (r.status == KOX_DRV_OK && (!count || !list)) return KOX_DRV_INVALID_PARAMETER;
    if (u.status != KOX_DRV_OK) return u.status;
    store_uid_list(u, entry, more, count, list);
    return KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status iso15693_set_mode(int handle, uint8_t mode, const uint8_t *uid,
                                             uint32_t *dev_status) {
    std::array<uint8_t, 1 + kUidSize> room{};
    RequestWriter q(room);
    q.u8(mode);
    if (uid) q.bytes(uid, kUidSize);
    const Row &row = find_row(kRows, 0x2003);
    return run_request(row, handle, dev_status, q, row.timeout.ms());
}

KOX_DRV_API kox_drv_status iso15693_stay_quiet(int handle, uint32_t *dev_status) {
    return run(find_row(kRows, 0x2004), handle, dev_status, {});
}

KOX_DRV_API kox_drv_status iso15693_lock_block(int handle, uint8_t block, uint8_t *flags,
                                               uint32_t *dev_status) {
    return run(find_row(kRows, 0x2007), handle, dev_status, {block}, {flags});
}

KOX_DRV_API kox_drv_status iso15693_reset_to_ready(int handle, uint8_t *flags,
                                                   uint32_t *dev_status) {
    return run(find_row(kRows, 0x2008), handle, dev_status, {}, {flags});
}

KOX_DRV_API kox_drv_status iso15693_write_afi(int handle, uint8_t afi, uint8_t *flags,
                                              uint32_t *dev_status) {
    return run(find_row(kRows, 0x2009), handle, dev_status, {afi}, {flags});
}

KOX_DRV_API kox_drv_status iso15693_lock_afi(int handle, uint8_t *flags, uint32_t *dev_status) {
    return run(find_row(kRows, 0x200A), handle, dev_status, {}, {flags});
}

KOX_DRV_API kox_drv_status iso15693_write_dsfid(int handle, uint8_t dsfid, uint8_t *flags,
                                                uint32_t *dev_status) {
    return run(find_row(kRows, 0x200B), handle, dev_status, {dsfid}, {flags});
}

KOX_DRV_API kox_drv_status iso15693_lock_dsfid(int handle, uint8_t *flags, uint32_t *dev_status) {
    return run(find_row(kRows, 0x200C), handle, dev_status, {}, {flags});
}

KOX_DRV_API kox_drv_status iso15693_get_system_information(int handle,
                                                           iso15693_SystemInformation *info,
                                                           uint8_t *flags, uint32_t *dev_status) {
    return run(find_row(kRows, 0x200D), handle, dev_status, {}, {info, flags});
}

KOX_DRV_API kox_drv_status iso15693_get_security_status(int handle, uint8_t first, uint8_t n,
                                                        uint8_t *status, uint8_t *flags,
                                                        uint32_t *dev_status) {
    std::array<uint8_t, 257> out{}; // flags and up to 256 status bytes
    Reply r = call(find_row(kRows, 0x200E), handle, dev_status, {first, n},
                   std::span(out).first(size_t(n) + 2));
    if (r.status != KOX_DRV_OK) return r.status;
    if (!status || !flags) return KOX_DRV_INVALID_PARAMETER;
    ResponseReader a(r.bytes);
    uint8_t label_flags = a.u8();
    auto bytes = a.take_span(size_t(n) + 1);
    if (a.failed()) return a.status();
    std::copy(bytes.begin(), bytes.end(), status);
    *flags = label_flags;
    return KOX_DRV_OK;
}

} // extern "C"
