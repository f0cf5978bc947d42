#include "wrappers/codec.h"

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

} // namespace kox::drv
