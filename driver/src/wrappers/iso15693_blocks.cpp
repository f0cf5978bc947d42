// ISO 15693 block reads and writes.
#include "kox_driver_iso15693.h"
#include "wrappers/wrapper.h"

#include <algorithm>

using namespace kox::drv;

namespace {

constexpr Row kRows[] = {
    {0x2005, {u8(), u8(), u8()}, {by_hand()}}, // Iso15.ReadBlock: records of the size it says
    {0x2006, {by_hand()}, {u8()}},             // Iso15.WriteBlock: n + 1 blocks of data
};
static_assert(rows_valid(kRows));

// What a block read brought: the label's flags, its record size B and the
// n + 1 records of B bytes (B - 1 data bytes and a security byte each when
// `security` is 1).
struct Blocks {
    kox_drv_status status;
    uint8_t flags;
    uint8_t record;
    std::span<const uint8_t> records;
};

Blocks read_blocks(const Reply &r, unsigned count, unsigned security, unsigned block_size) {
    if (r.status != KOX_DRV_OK) return {r.status, 0, 0, {}};
    ResponseReader a(r.bytes);
    uint8_t flags = a.u8(), record = a.u8();
    if (a.failed()) return {a.status(), 0, 0, {}};
    if (record < security) return {KOX_DRV_FRAME_FORMAT, 0, 0, {}};
    if (record - security > block_size) return {KOX_DRV_BUFFER_TOO_SMALL, 0, 0, {}};
    auto records = a.take_span(size_t(count) * record);
    return {a.status(), flags, record, records};
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso15693_read_block(int handle, uint8_t first, uint8_t n,
                                               uint8_t with_security, uint8_t *flags,
                                               uint8_t *block_size_out, uint8_t *data,
                                               uint8_t *security, uint8_t block_size,
                                               uint32_t *dev_status) {
    unsigned x = with_security == 1 ? 1 : 0, count = n + 1u;
    HeapBuffer buf(size_t(block_size + x) * count + 2);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    Reply r = call(find_row(kRows, 0x2005), handle, dev_status, {first, n, x}, buf.span());
    if (r.status == KOX_DRV_OK && (!flags || !block_size_out || !data))
        return KOX_DRV_INVALID_PARAMETER;
    Blocks b = read_blocks(r, count, x, block_size);
    if (b.status != KOX_DRV_OK) return b.status;
    size_t size = b.record - x;
    for (size_t i = 0; i < count; ++i) {
        auto rec = b.records.subspan(i * b.record, b.record);
        std::copy_n(rec.begin(), size, data + i * size);
        if (x && security) security[i] = rec[size];
    }
    *flags = b.flags;
    *block_size_out = uint8_t(size);
    return KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status iso15693_write_block(int handle, uint8_t first, uint8_t n,
                                                uint8_t block_size, const uint8_t *data,
                                                uint8_t *flags, uint32_t *dev_status) {
    if (!data) return refuse(dev_status);
    size_t bytes = size_t(n + 1) * block_size;
    HeapBuffer buf(bytes + 3);
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    RequestWriter q(buf.span());
    q.u8(first).u8(n).u8(block_size).bytes(data, bytes);
    const Row &row = find_row(kRows, 0x2006);
    return run_request(row, handle, dev_status, q, row.timeout.ms(uint32_t(bytes)), {flags});
}

} // extern "C"
