// ISO 15693 wrappers: reader parameter, inventory, addressing, the label's
// identification bytes, system information and security status.
#include "kox_driver_iso15693.h"
#include "wrappers/iso15693_table.h"

#include <algorithm>

using namespace kox::drv;
using namespace kox::drv::iso15;

static_assert(sizeof(iso15693_UID_entry) == 9);
static_assert(sizeof(iso15693_SystemInformation) == 17);
static_assert(sizeof(iso15693_MydAuthenticate_settings) == 37);

namespace {

constexpr size_t kUidSize = 8;
constexpr size_t kMaxListed = 255; // the answer counts its labels in one byte

// Commands of a fixed request whose answer is the flags byte.
kox_drv_status flags_command(int handle, const CommandRow &row, std::span<const uint8_t> request,
                             uint8_t *flags, uint32_t *dev_status) {
    return exchange_for_flags(handle, row, row.timeout(), request, flags, dev_status);
}

struct UidListAnswer {
    kox_drv_status status;
    uint8_t more;
    uint8_t count;
    std::span<const uint8_t> entries;
};

UidListAnswer read_uid_list(const Reply &r, size_t entry, int capacity) {
    if (r.status != KOX_DRV_OK) return {r.status, 0, 0, {}};
    Answer a(r.bytes);
    uint8_t more = a.u8() != 0;
    uint8_t count = a.u8();
    if (a.failed()) return {a.status(), 0, 0, {}};
    if (count > capacity) return {KOX_DRV_BUFFER_TOO_SMALL, 0, 0, {}};
    auto entries = a.take_span(count * entry);
    return {a.status(), more, count, entries};
}

void store_uid_list(const UidListAnswer &u, size_t entry, uint8_t *more, uint32_t *count,
                    iso15693_UID_entry *list) {
    for (size_t i = 0; i < u.count; ++i) {
        auto e = u.entries.subspan(i * entry, entry);
        std::copy_n(e.begin(), kUidSize, list[i].uid);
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
    const auto &row = iso15::row(SetParam);
    return exchange(handle, row, row.timeout(), {&b, 1}, {}, dev_status).status;
}

KOX_DRV_API kox_drv_status iso15693_get_param(int handle, iso15693_SetParam_request *out,
                                              uint32_t *dev_status) {
    uint8_t b = 0;
    const auto &row = iso15::row(GetParam);
    Reply r = exchange(handle, row, row.timeout(), {}, {&b, 1}, dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!out) return KOX_DRV_INVALID_PARAMETER;
    if (r.bytes.empty()) return KOX_DRV_FRAME_FORMAT;
    out->param_bit3 = (b >> 3) & 1;
    out->param_bit2 = (b >> 2) & 1;
    out->param_bit1 = (b >> 1) & 1;
    out->param_bit0 = b & 1;
    return KOX_DRV_OK;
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
    Request q(room);
    q.u8(flag_bit(req->use_afi, 0x10) | flag_bit(req->req_bit3, 0x08) |
         flag_bit(req->req_bit2, 0x04) | flag_bit(req->with_dsfid, 0x02) |
         flag_bit(req->req_bit0, 0x01));
    if (req->use_afi == 1) q.u8(req->afi);
    const auto &row = iso15::row(GetUIDList);
    Reply r =
        exchange(handle, row, row.timeout(uint32_t(capacity)), q.bytes(), buf.span(), dev_status);
    UidListAnswer u = read_uid_list(r, entry, capacity);
    if (r.status == KOX_DRV_OK && (!count || !list)) return KOX_DRV_INVALID_PARAMETER;
    if (u.status != KOX_DRV_OK) return u.status;
    store_uid_list(u, entry, more, count, list);
    return KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status iso15693_set_mode(int handle, uint8_t mode, const uint8_t *uid,
                                             uint32_t *dev_status) {
    std::array<uint8_t, 1 + kUidSize> room{};
    Request q(room);
    q.u8(mode);
    if (uid) q.bytes({uid, kUidSize});
    const auto &row = iso15::row(SetMode);
    return exchange(handle, row, row.timeout(), q.bytes(), {}, dev_status).status;
}

KOX_DRV_API kox_drv_status iso15693_stay_quiet(int handle, uint32_t *dev_status) {
    const auto &row = iso15::row(StayQuiet);
    return exchange(handle, row, row.timeout(), {}, {}, dev_status).status;
}

KOX_DRV_API kox_drv_status iso15693_lock_block(int handle, uint8_t block, uint8_t *flags,
                                               uint32_t *dev_status) {
    return flags_command(handle, iso15::row(LockBlock), {&block, 1}, flags, dev_status);
}

KOX_DRV_API kox_drv_status iso15693_reset_to_ready(int handle, uint8_t *flags,
                                                   uint32_t *dev_status) {
    return flags_command(handle, iso15::row(ResetToReady), {}, flags, dev_status);
}

KOX_DRV_API kox_drv_status iso15693_write_afi(int handle, uint8_t afi, uint8_t *flags,
                                              uint32_t *dev_status) {
    return flags_command(handle, iso15::row(WriteAFI), {&afi, 1}, flags, dev_status);
}

KOX_DRV_API kox_drv_status iso15693_lock_afi(int handle, uint8_t *flags, uint32_t *dev_status) {
    return flags_command(handle, iso15::row(LockAFI), {}, flags, dev_status);
}

KOX_DRV_API kox_drv_status iso15693_write_dsfid(int handle, uint8_t dsfid, uint8_t *flags,
                                                uint32_t *dev_status) {
    return flags_command(handle, iso15::row(WriteDSFID), {&dsfid, 1}, flags, dev_status);
}

KOX_DRV_API kox_drv_status iso15693_lock_dsfid(int handle, uint8_t *flags, uint32_t *dev_status) {
    return flags_command(handle, iso15::row(LockDSFID), {}, flags, dev_status);
}

// Flags, information flags, UID, then DSFID (bit 0), AFI (bit 1), memory
// size (bit 2: blocks - 1, block size - 1) and IC reference (bit 3).
KOX_DRV_API kox_drv_status iso15693_get_system_information(int handle,
                                                           iso15693_SystemInformation *info,
                                                           uint8_t *flags, uint32_t *dev_status) {
    std::array<uint8_t, 15> out{};
    const auto &row = iso15::row(GetSystemInformation);
    Reply r = exchange(handle, row, row.timeout(), {}, out, dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!info || !flags) return KOX_DRV_INVALID_PARAMETER;
    Answer a(r.bytes);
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

KOX_DRV_API kox_drv_status iso15693_get_security_status(int handle, uint8_t first, uint8_t n,
                                                        uint8_t *status, uint8_t *flags,
                                                        uint32_t *dev_status) {
    std::array<uint8_t, 2> req{first, n};
    std::array<uint8_t, 257> out{}; // flags and up to 256 status bytes
    const auto &row = iso15::row(GetSecurityStatus);
    Reply r =
        exchange(handle, row, row.timeout(n), req, std::span(out).first(size_t(n) + 2), dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!status || !flags) return KOX_DRV_INVALID_PARAMETER;
    Answer a(r.bytes);
    uint8_t label_flags = a.u8();
    auto bytes = a.take_span(size_t(n) + 1);
    if (a.failed()) return a.status();
    copy_out(status, bytes);
    *flags = label_flags;
    return KOX_DRV_OK;
}

} // extern "C"
