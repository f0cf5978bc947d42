// Configuration store wrappers. Lists and values come back behind a count or
// length byte, so no answer can hold more than 255 entries: the answer
// buffers are sized for the caller's capacity but never beyond that.
#include "kox_driver_sys.h"
#include "wrappers/wrapper.h"

#include <algorithm>

using namespace kox::drv;

namespace {

constexpr size_t kMaxCount = 255;

// capacity must not be negative, since the conversion would turn it into a huge number;
// run_counted refuses that first. 10 stays 10, while 1000 becomes 255.
size_t bounded(int capacity) {
    return std::min(size_t(capacity), kMaxCount);
}

// The answer of a list or value command: a count byte N and N entries of
// `entry` bytes, at most `capacity` of them.
struct Counted {
    // entries is a view into the answer buffer and is valid only as long as that buffer. count is
    // also filled in when the status is KOX_DRV_BUFFER_TOO_SMALL.
    kox_drv_status status;
    uint8_t count;
    std::span<const uint8_t> entries;
};

Counted read_counted(const Reply &r, size_t entry, int capacity) {
    if (r.status != KOX_DRV_OK) return {r.status, 0, {}};
    ResponseReader a(r.bytes);
    uint8_t n = a.u8();
    if (a.failed()) return {a.status(), 0, {}};
    if (n > capacity) return {KOX_DRV_BUFFER_TOO_SMALL, n, {}};
    auto entries = a.take_span(size_t(n) * entry);
    return {a.status(), n, entries};
}

constexpr Row kRows[] = {
    // code  request fields  answer fields
    {0x0008, {u16(), u8()}, {by_hand()}}, // Sys.CfgGetValue: counted
    {0x0009, {by_hand()}, {}},            // Sys.CfgSetValue
    {0x000A, {u16(), u8()}, {}},          // Sys.CfgDelValues
    {0x000B, {}, {by_hand()}},            // Sys.CfgGetKeyList: counted
    {0x000C, {u16()}, {by_hand()}},       // Sys.CfgGetValueList: counted
    {0x000D, {by_hand()}, {}},            // Sys.CfgWriteTlvSector: the caller's bytes
    {0x0016, {by_hand()}, {}},            // Sys.CfgLoadBlock
};
static_assert(rows_valid(kRows));

// Runs a command answered with a count byte and `count` entries of `entry`
// bytes, and copies up to `capacity` entries out.
kox_drv_status run_counted(int handle, const Row &row, std::initializer_list<Arg> request,
                           size_t entry, int capacity, uint8_t *out, uint32_t *count,
                           uint32_t *dev_status) {
    if (!out || !count || capacity < 0) return refuse(dev_status);
    HeapBuffer buf(entry * bounded(capacity) + 1);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    Reply r = call(row, handle, dev_status, request, buf.span(), uint32_t(capacity));
    Counted c = read_counted(r, entry, capacity);
    if (c.status != KOX_DRV_OK) return c.status;
    std::copy(c.entries.begin(), c.entries.end(), out);
    *count = c.count;
    return KOX_DRV_OK;
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status syscmd_cfg_get_value(int handle, uint32_t key, uint8_t id,
                                                uint8_t *value, uint32_t *length, int capacity,
                                                uint32_t *dev_status) {
    return run_counted(handle, find_row(kRows, 0x0008), {key, id}, 1, capacity, value, length,
                       dev_status);
}

KOX_DRV_API kox_drv_status syscmd_cfg_set_value(int handle, uint32_t key, uint8_t id,
                                                const uint8_t *value, uint32_t length,
                                                uint32_t *dev_status) {
    // Key, value id, length byte and the longest value.
    constexpr size_t kRequestSize = 4 + KOX_DRV_CFG_VALUE_MAX;
    static_assert(kRequestSize == 131);
    if (length > KOX_DRV_CFG_VALUE_MAX || (!value && length)) return refuse(dev_status);
    std::array<uint8_t, kRequestSize> req{};
    RequestWriter b(req);
    b.u16(key).u8(id).u8(uint8_t(length)).bytes(value, length);
    const Row &row = find_row(kRows, 0x0009);
    return run_request(row, handle, dev_status, b, row.timeout.ms(length));
}

KOX_DRV_API kox_drv_status syscmd_cfg_del_values(int handle, uint32_t key, uint8_t id,
                                                 uint32_t *dev_status) {
    return run(find_row(kRows, 0x000A), handle, dev_status, {key, id});
}

KOX_DRV_API kox_drv_status syscmd_cfg_get_key_list(int handle, uint8_t *keys, uint32_t *count,
                                                   int capacity, uint32_t *dev_status) {
    return run_counted(handle, find_row(kRows, 0x000B), {}, 2, capacity, keys, count, dev_status);
}

KOX_DRV_API kox_drv_status syscmd_cfg_get_value_list(int handle, uint32_t key, uint8_t *ids,
                                                     uint32_t *count, int capacity,
                                                     uint32_t *dev_status) {
    return run_counted(handle, find_row(kRows, 0x000C), {key}, 1, capacity, ids, count, dev_status);
}

KOX_DRV_API kox_drv_status syscmd_cfg_write_tlv_sector(int handle, const uint8_t *data,
                                                       uint32_t length, uint32_t *dev_status) {
    if (!data && length) return refuse(dev_status);
    const Row &row = find_row(kRows, 0x000D);
    return run_request(row, handle, dev_status, {data, data ? length : 0}, row.timeout.ms(length));
}

KOX_DRV_API kox_drv_status syscmd_cfg_load_block(int handle, uint8_t block, const uint8_t *data,
                                                 uint32_t length, uint32_t *dev_status) {
    if (length > KOX_DRV_CFG_BLOCK_MAX || (!data && length)) return refuse(dev_status);
    HeapBuffer buf(length + 2);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    RequestWriter req(buf.span());
    req.u8(block).u8(uint8_t(length)).bytes(data, length);
    const Row &row = find_row(kRows, 0x0016);
    return run_request(row, handle, dev_status, req, row.timeout.ms());
}

} // extern "C"
