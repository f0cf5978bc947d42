#include "tags/area.h"

#include "tags/tlv.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kox::card {
namespace {

kox_errcode image_of(TlvArea &a, std::vector<uint8_t> &img) {
    img.assign(a.size, 0);
    return a.size ? a.read(0, img.data(), img.size()) : KOX_OK;
}

// Where the NDEF TLV lies in the area image.
kox_errcode find_ndef(const std::vector<uint8_t> &img, Tlv &found) {
    size_t at = 0;
    for (;;) {
        bool malformed = false;
        auto t = next_tlv(img, at, malformed);
        if (malformed) return KOX_CARD_ERR_NDEF_FORMAT;
        if (!t || t->type == kTlvTerminator) return KOX_CARD_ERR_NO_NDEF;
        if (t->type == kTlvNdef) {
            found = *t;
            return KOX_OK;
        }
        at = t->end;
    }
}

// The largest message whose TLV fits `room` bytes.
size_t fitting(size_t room) {
    if (room >= 4 + 0xFF) return std::min<size_t>(room - 4, 0xFFFE);
    return room >= 2 ? std::min<size_t>(room - 2, 0xFE) : 0;
}

// The area range [begin, end) of the unit holding area byte `offset`.
struct Span {
    size_t begin, end;
};
Span unit_at(const TlvArea &a, size_t offset) {
    size_t index = (offset + a.base) / a.unit;
    size_t begin = index * a.unit, end = begin + a.unit;
    begin = begin > a.base ? begin - a.base : 0;
    return {begin, std::min(end - a.base, a.size)};
}

bool same(const std::vector<uint8_t> &x, const std::vector<uint8_t> &y, Span s) {
    return std::equal(x.begin() + long(s.begin), x.begin() + long(s.end), y.begin() + long(s.begin));
}

kox_errcode write_unit(TlvArea &a, const std::vector<uint8_t> &img, Span s) {
    return a.write(s.begin, img.data() + s.begin, s.end - s.begin);
}

} // namespace

kox_errcode area_read_ndef(TlvArea &a, uint8_t *msg, size_t size, size_t *len) {
    std::vector<uint8_t> img;
    kox_errcode rc = image_of(a, img);
    Tlv t;
    if (rc == KOX_OK) rc = find_ndef(img, t);
    if (rc != KOX_OK) return rc;
    *len = t.length;
    if (t.length > size) return KOX_ERR_BUFFER_OVERFLOW;
    if (t.length) std::memcpy(msg, img.data() + t.value, t.length);
    return KOX_OK;
}

kox_errcode area_capacity(TlvArea &a, size_t *capacity) {
    std::vector<uint8_t> img;
    kox_errcode rc = image_of(a, img);
    Tlv t;
    if (rc == KOX_OK) rc = find_ndef(img, t);
    if (rc != KOX_OK) return rc;
    *capacity = fitting(a.size - t.start);
    return KOX_OK;
}

kox_errcode area_write_ndef(TlvArea &a, const uint8_t *msg, size_t len) {
    if (!a.writable) return KOX_CARD_ERR_READ_ONLY;
    std::vector<uint8_t> old;
    kox_errcode rc = image_of(a, old);
    Tlv t;
    if (rc == KOX_OK) rc = find_ndef(old, t);
    if (rc != KOX_OK) return rc;
    if (len > fitting(a.size - t.start)) return KOX_CARD_ERR_CAPACITY;

    std::vector<uint8_t> next = old;
    size_t at = t.start + put_tlv_header(kTlvNdef, len, next.data() + t.start);
    if (len) std::memcpy(next.data() + at, msg, len);
    if (at + len < next.size()) next[at + len] = kTlvTerminator;
    // While the message is written the TLV says "empty": never a truncated one.
    std::vector<uint8_t> interim = next;
    interim[t.start + 1] = 0;

    Span head = unit_at(a, t.start + 1);
    if (!same(interim, old, head) && (rc = write_unit(a, interim, head)) != KOX_OK) return rc;
    for (size_t off = 0; off < a.size;) {
        Span s = unit_at(a, off);
        if (s.begin != head.begin && !same(next, old, s) &&
            (rc = write_unit(a, next, s)) != KOX_OK)
            return rc;
        off = s.end;
    }
    if (!same(next, interim, head)) rc = write_unit(a, next, head);
    return rc;
}

} // namespace kox::card
