#include "wrappers/wrapper.h"

#include <algorithm>

namespace kox::drv {

Reply exchange(int handle, const Row &row, uint32_t timeout, std::span<const uint8_t> request,
               std::span<uint8_t> answer, uint32_t *dev_status) {
    // kox_exec_command leaves the length alone when the payload did not fit.
    constexpr uint32_t kNotWritten = UINT32_MAX;
    uint32_t length = kNotWritten;
    Reply reply;
    reply.status = kox_exec_command(
        handle, uint8_t(row.code >> 8), uint8_t(row.code),
        request.empty() ? nullptr : request.data(), uint32_t(request.size()), timeout, dev_status,
        answer.empty() ? nullptr : answer.data(), &length, uint32_t(answer.size()));
    if (reply.status != KOX_DRV_OK) return reply;
    reply.overflow = length == kNotWritten;
    reply.bytes = answer.first(reply.overflow ? answer.size() : length);
    return reply;
}

namespace {

// The request of a row from its inputs; false for a refused null pointer.
bool build_request(const Row &row, std::initializer_list<Arg> in, RequestWriter &req) {
    const Arg *arg = in.begin();
    for (const Field &f : row.request) {
        if (f.kind == Kind::None) break;
        Arg a = arg < in.end() ? *arg++ : Arg(nullptr);
        switch (f.kind) {
        case Kind::U8:
            req.u8(a.value);
            break;
        case Kind::U16:
            req.u16(a.value);
            break;
        case Kind::U32:
            req.u32(a.value);
            break;
        case Kind::Raw16:
            req.raw16(uint16_t(a.value));
            break;
        case Kind::Bytes:
            if (a.ptr)
                req.bytes(a.ptr, f.size);
            else if (f.if_null == IfNull::Zeros)
                req.zeros(f.size);
            else
                return false;
            break;
        case Kind::None:
        case Kind::ByHand:
            break;
        }
    }
    return !req.overflow();
}

uint32_t timeout_of(const Row &row, std::initializer_list<Arg> in, uint32_t quantity) {
    const Timeout &t = row.timeout;
    if (t.arg == kNotAnInput) return t.ms(quantity);
    if (t.arg < 0 || size_t(t.arg) >= in.size()) return t.base;
    return t.ms(in.begin()[t.arg].value);
}

void *output_at(std::initializer_list<void *> out, size_t i) {
    return i < out.size() ? out.begin()[i] : nullptr;
}

// Bytes asked for: every field with a pointer, and refused null ones (they
// fail after the command); skipped null fields ask for nothing. `needed`:
// those the answer must hold (all but an or_fewer() field).
struct AnswerSize {
    uint32_t asked = 0;
    uint32_t needed = 0;
    bool refused_null = false;
};
AnswerSize response_size(const Row &row, std::initializer_list<void *> out) {
    AnswerSize n;
    for (size_t i = 0; i < kMaxFields && row.response[i].kind != Kind::None; ++i) {
        const Field &f = row.response[i];
        bool given = output_at(out, i) != nullptr;
        if (given || f.if_null == IfNull::Refuse) {
            n.asked += f.size;
            if (!f.up_to) n.needed += f.size;
        }
        if (!given && f.if_null == IfNull::Refuse) n.refused_null = true;
    }
    return n;
}

void store(const Field &f, void *to, ResponseReader &r) {
    if (f.up_to) {
        r.copy(to, std::min<size_t>(f.size, r.left()));
        return;
    }
    switch (f.kind) {
    case Kind::U8:
        *static_cast<uint8_t *>(to) = r.u8();
        break;
    case Kind::U16:
        *static_cast<uint16_t *>(to) = r.u16();
        break;
    case Kind::U32:
        *static_cast<uint32_t *>(to) = r.u32();
        break;
    case Kind::Raw16:
        *static_cast<uint16_t *>(to) = r.raw16();
        break;
    case Kind::Bytes:
        r.copy(to, f.size);
        break;
    case Kind::None:
    case Kind::ByHand:
        break;
    }
}

kox_drv_status run_parsed(const Row &row, int handle, uint32_t *dev_status,
                          std::span<const uint8_t> request, uint32_t timeout,
                          std::initializer_list<void *> out) {
    uint8_t answer[kMaxFieldBytes];
    Reply r = exchange(handle, row, timeout, request, {answer, row.parse_room}, dev_status);
    if (r.status != KOX_DRV_OK) {
        bool null_output = std::find(out.begin(), out.end(), nullptr) != out.end();
        return row.null_output_wins && null_output ? KOX_DRV_INVALID_PARAMETER : r.status;
    }
    ResponseReader reader(r.bytes);
    return row.parse(reader, {out.begin(), out.size()});
}

// The answer by the row: its fields, or its parse hook.
kox_drv_status run_row(const Row &row, int handle, uint32_t *dev_status,
                       std::span<const uint8_t> request, uint32_t timeout,
                       std::initializer_list<void *> out) {
    if (row.parse) return run_parsed(row, handle, dev_status, request, timeout, out);
    AnswerSize size = response_size(row, out);
    uint8_t response[kMaxFieldBytes];
    Reply r = exchange(handle, row, timeout, request, {response, size.asked}, dev_status);
    if (size.refused_null && (r.status == KOX_DRV_OK || row.null_output_wins))
        return KOX_DRV_INVALID_PARAMETER;
    if (r.status != KOX_DRV_OK) return r.status;
    if (r.bytes.size() < size.needed) return KOX_DRV_FRAME_FORMAT; // nothing written yet
    ResponseReader reader(r.bytes);
    for (size_t i = 0; i < kMaxFields && row.response[i].kind != Kind::None; ++i)
        if (void *to = output_at(out, i)) store(row.response[i], to, reader);
    return KOX_DRV_OK;
}

} // namespace

kox_drv_status run(const Row &row, int handle, uint32_t *dev_status, std::initializer_list<Arg> in,
                   std::initializer_list<void *> out) {
    uint8_t request[kMaxFieldBytes];
    RequestWriter req(request);
    if (!build_request(row, in, req)) return refuse(dev_status);
    return run_row(row, handle, dev_status, req.written(), timeout_of(row, in, 0), out);
}

kox_drv_status run_request(const Row &row, int handle, uint32_t *dev_status,
                           const RequestWriter &request, uint32_t timeout,
                           std::initializer_list<void *> out) {
    if (request.overflow()) return refuse(dev_status);
    return run_row(row, handle, dev_status, request.written(), timeout, out);
}

kox_drv_status run_request(const Row &row, int handle, uint32_t *dev_status,
                           std::span<const uint8_t> request, uint32_t timeout,
                           std::initializer_list<void *> out) {
    return run_row(row, handle, dev_status, request, timeout, out);
}

Reply call(const Row &row, int handle, uint32_t *dev_status, std::initializer_list<Arg> in,
           std::span<uint8_t> answer, uint32_t quantity) {
    uint8_t request[kMaxFieldBytes];
    RequestWriter req(request);
    if (!build_request(row, in, req)) return {refuse(dev_status), {}, false};
    return exchange(handle, row, timeout_of(row, in, quantity), req.written(), answer, dev_status);
}

} // namespace kox::drv
