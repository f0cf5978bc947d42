#include "wrappers/wrapper.h"

#include <cstring>

namespace kox::drv {

uint8_t *RequestWriter::room(size_t n) {
    if (overflow_ || n > cap_ - len_) {
        overflow_ = true;
        return nullptr;
    }
    uint8_t *at = buf_ + len_;
    len_ += n;
    return at;
}

RequestWriter &RequestWriter::u8(uint32_t v) {
    if (uint8_t *p = room(1)) p[0] = uint8_t(v);
    return *this;
}

RequestWriter &RequestWriter::u16(uint32_t v) {
    if (uint8_t *p = room(2)) p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
    return *this;
}

RequestWriter &RequestWriter::u32(uint32_t v) {
    return u16(v >> 16).u16(v);
}

RequestWriter &RequestWriter::raw16(uint16_t v) {
    if (uint8_t *p = room(2)) std::memcpy(p, &v, 2);
    return *this;
}

RequestWriter &RequestWriter::bytes(const void *data, size_t n) {
    if (n == 0) return *this;
    if (uint8_t *p = room(n)) std::memcpy(p, data, n);
    return *this;
}

RequestWriter &RequestWriter::zeros(size_t n) {
    if (n == 0) return *this;
    if (uint8_t *p = room(n)) std::memset(p, 0, n);
    return *this;
}

const uint8_t *ResponseReader::take(size_t n) {
    if (failed_ || n > len_ - pos_) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t *at = data_ + pos_;
    pos_ += n;
    return at;
}

bool ResponseReader::copy(void *out, size_t n) {
    const uint8_t *p = take(n);
    if (p && n) std::memcpy(out, p, n);
    return p != nullptr;
}

uint8_t ResponseReader::u8() {
    const uint8_t *p = take(1);
    return p ? p[0] : 0;
}

uint16_t ResponseReader::u16() {
    const uint8_t *p = take(2);
    return p ? uint16_t(p[0] << 8 | p[1]) : 0;
}

uint32_t ResponseReader::u32() {
    uint32_t hi = u16();
    return hi << 16 | u16();
}

uint16_t ResponseReader::raw16() {
    uint16_t v = 0;
    copy(&v, 2);
    return v;
}

kox_drv_status exchange(int handle, uint16_t code, const uint8_t *req, uint32_t req_len,
                        uint32_t timeout, uint32_t *dev_status, uint8_t *resp, uint32_t resp_size,
                        uint32_t &received, bool *overflow) {
    // kox_exec_command leaves the length alone when the payload did not fit.
    constexpr uint32_t kNotWritten = UINT32_MAX;
    uint32_t length = kNotWritten;
    kox_drv_status st = kox_exec_command(handle, uint8_t(code >> 8), uint8_t(code), req, req_len,
                                         timeout, dev_status, resp, &length, resp_size);
    bool longer = st == KOX_DRV_OK && length == kNotWritten;
    if (overflow) *overflow = longer;
    received = st != KOX_DRV_OK ? 0 : longer ? resp_size : length;
    return st;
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
            break;
        }
    }
    return !req.overflow();
}

uint32_t timeout_of(const Row &row, std::initializer_list<Arg> in) {
    const Timeout &t = row.timeout;
    if (t.arg < 0 || size_t(t.arg) >= in.size()) return t.base;
    return t.base + t.factor * in.begin()[t.arg].value;
}

void *output_at(std::initializer_list<void *> out, size_t i) {
    return i < out.size() ? out.begin()[i] : nullptr;
}

// Bytes asked for: every field with a pointer, and refused null ones (they
// fail after the command); skipped null fields ask for nothing.
uint32_t response_size(const Row &row, std::initializer_list<void *> out, bool &refused_null) {
    uint32_t n = 0;
    refused_null = false;
    for (size_t i = 0; i < kMaxFields && row.response[i].kind != Kind::None; ++i) {
        const Field &f = row.response[i];
        if (output_at(out, i) || f.if_null == IfNull::Refuse) n += f.size;
        if (!output_at(out, i) && f.if_null == IfNull::Refuse) refused_null = true;
    }
    return n;
}

void store(const Field &f, void *to, ResponseReader &r) {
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
        break;
    }
}

} // namespace

kox_drv_status run(const Row &row, int handle, uint32_t *dev_status, std::initializer_list<Arg> in,
                   std::initializer_list<void *> out) {
    uint8_t request[kMaxFieldBytes];
    RequestWriter req(request);
    if (!build_request(row, in, req)) return refuse(dev_status);
    bool refused_null = false;
    uint32_t resp_size = response_size(row, out, refused_null);
    uint8_t response[kMaxFieldBytes];
    uint32_t received = 0;
    kox_drv_status st = exchange(handle, row.code, req, timeout_of(row, in), dev_status, response,
                                 resp_size, received);
    if (refused_null && (st == KOX_DRV_OK || row.null_output_wins))
        return KOX_DRV_INVALID_PARAMETER;
    if (st != KOX_DRV_OK) return st;
    if (received < resp_size) return KOX_DRV_FRAME_FORMAT; // nothing written yet
    ResponseReader r(response, received);
    for (size_t i = 0; i < kMaxFields && row.response[i].kind != Kind::None; ++i)
        if (void *to = output_at(out, i)) store(row.response[i], to, r);
    return KOX_DRV_OK;
}

} // namespace kox::drv
