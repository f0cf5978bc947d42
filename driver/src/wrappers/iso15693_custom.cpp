// The custom label command and the transparent command: a header, a length
// and data out; [flags,] a length L and L bytes back, which must be exactly
// what arrived.
#include "kox_driver_iso15693.h"
#include "wrappers/wrapper.h"

#include <algorithm>

using namespace kox::drv;

namespace {

constexpr int kMaxData = 0xFFFF; // the request's length field has 16 bits

constexpr Row kRows[] = {
    {0x200F, {by_hand()}, {by_hand()}}, // Iso15.CustomCommand
    {0x2020, {by_hand()}, {by_hand()}}, // Iso15.TransparentCmdLegacy
};
static_assert(rows_valid(kRows));

struct Outputs {
    uint32_t *resp_len;
    uint8_t *resp;
    int capacity;
    uint8_t *resp_flags;
};

// Runs a request of `header` + data and unpacks an answer whose data start
// after `lead` bytes (flags byte when `with_flags`, then 2 length bytes).
kox_drv_status run_framed(int handle, const Row &row, std::span<const uint8_t> header, int length,
                          const uint8_t *data, const Outputs &out, bool with_flags,
                          uint32_t *dev_status) {
    if (length < 0 || length > kMaxData || out.capacity < 0 || (!data && length))
        return refuse(dev_status);
    size_t lead = with_flags ? 3 : 2;
    // L has 16 bits: no answer needs more room than that.
    size_t answer_size = size_t(std::min(out.capacity, kMaxData)) + lead;
    HeapBuffer buf(std::max(header.size() + size_t(length), answer_size));
    if (!buf.ok()) return refuse(dev_status, KOX_DRV_OUT_OF_MEMORY);
    RequestWriter q(buf.span());
    q.bytes(header).bytes(data, size_t(length));
    // The request is copied out by the exchange before the answer lands.
    Reply r = exchange(handle, row, row.timeout.ms(uint32_t(length)), q.written(),
                       buf.span().first(answer_size), dev_status);
    if (r.status != KOX_DRV_OK) return r.status;
    if (!out.resp_len || !out.resp || !out.resp_flags) return KOX_DRV_INVALID_PARAMETER;
    ResponseReader a(r.bytes);
    uint8_t flags = with_flags ? a.u8() : 0;
    uint16_t l = a.u16();
    if (a.failed()) return a.status();
    *out.resp_flags = flags;
    *out.resp_len = l;
    if (r.overflow || a.left() != l || l > out.capacity) return KOX_DRV_FRAME_FORMAT;
    auto bytes = a.take_span(l);
    std::copy(bytes.begin(), bytes.end(), out.resp);
    return KOX_DRV_OK;
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status iso15693_custom_command(int handle, const iso15693_CustomCmd_settings *s,
                                                   int length, const uint8_t *data,
                                                   uint32_t *resp_len, uint8_t *resp, int capacity,
                                                   uint8_t *resp_flags, uint32_t *dev_status) {
    if (!s) return refuse(dev_status);
    std::array<uint8_t, 6> header{};
    RequestWriter(header).u8(s->param0).flag(s->option).u8(s->param2).u8(s->param3).u16(
        uint32_t(length));
    return run_framed(handle, find_row(kRows, 0x200F), header, length, data,
                      {resp_len, resp, capacity, resp_flags}, true, dev_status);
}

KOX_DRV_API kox_drv_status iso15693_transparent_cmd(int handle,
                                                    const iso15693_TransparentCmd_settings *s,
                                                    int length, const uint8_t *data,
                                                    uint32_t *resp_len, uint8_t *resp, int capacity,
                                                    uint8_t *resp_flags, uint32_t *dev_status) {
    if (!s) return refuse(dev_status);
    std::array<uint8_t, 5> header{};
    RequestWriter(header)
        .u8(flag_bit(s->flag_10, 0x10) | flag_bit(s->flag_08, 0x08) | flag_bit(s->flag_04, 0x04))
        .u16(uint32_t(length))
        .u16(uint32_t(s->timeout));
    return run_framed(handle, find_row(kRows, 0x2020), header, length, data,
                      {resp_len, resp, capacity, resp_flags}, false, dev_status);
}

} // extern "C"
