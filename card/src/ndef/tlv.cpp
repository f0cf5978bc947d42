// TLV blocks of the tag memory of Type 2 and Type 5 tags and MIFARE Classic
// NDEF sectors: type byte, length (one byte, or FF and two bytes), value.
// NULL (00) and the terminator (FE) have no length.
#include "kox_ndef.h"

#include "tags/tlv.h"

namespace kox::card {

// An empty result has two meanings: with malformed false the area simply ended, with malformed
// true a block runs past its end.
std::optional<Tlv> next_tlv(std::span<const uint8_t> area, size_t at, bool &malformed) {
    malformed = false;
    while (at < area.size() && area[at] == kTlvNull) ++at;
    if (at >= area.size()) return std::nullopt;
    Tlv t;
    t.type = area[at];
    t.start = at;
    // The terminator has no length byte, so it must be handled before area[at + 1] is read as one.
    if (t.type == kTlvTerminator) {
        t.value = t.end = at + 1;
        return t;
    }
    size_t head = 2;
    if (at + 1 >= area.size()) return malformed = true, std::nullopt;
    size_t len = area[at + 1];
    if (len == 0xFF) {
        // The long form needs all four header bytes inside the area before its length is read.
        if (at + 3 >= area.size()) return malformed = true, std::nullopt;
        len = size_t(area[at + 2]) << 8 | area[at + 3];
        head = 4;
    }
    t.value = at + head;
    t.length = len;
    t.end = t.value + len;
    if (t.end > area.size()) return malformed = true, std::nullopt;
    return t;
}

// 0xFF announces the long form, so 254 is the last length that fits in one byte.
size_t tlv_header_size(size_t len) {
    return len < 0xFF ? 2 : 4;
}

// The caller provides tlv_header_size(len) bytes at out. A length of 300 is written as FF 01 2C.
size_t put_tlv_header(uint8_t type, size_t len, uint8_t *out) {
    out[0] = type;
    if (len < 0xFF) {
        out[1] = uint8_t(len);
        return 2;
    }
    out[1] = 0xFF;
    out[2] = uint8_t(len >> 8);
    out[3] = uint8_t(len);
    return 4;
}

} // namespace kox::card

using namespace kox::card;

extern "C" {

KOX_CARD_API kox_errcode kox_ndef_tlv_find(const uint8_t *area, size_t len, size_t *offset,
                                           size_t *msg_len) {
    if ((!area && len) || !offset || !msg_len) return KOX_ERR_INVALID_API_CALL;
    std::span<const uint8_t> a(area, len);
    size_t at = 0;
    for (;;) {
        bool malformed = false;
        auto t = next_tlv(a, at, malformed);
        if (malformed) return KOX_CARD_ERR_NDEF_FORMAT;
        if (!t || t->type == kTlvTerminator) return KOX_CARD_ERR_NO_NDEF;
        if (t->type == kTlvNdef) {
            *offset = t->value;
            *msg_len = t->length;
            return KOX_OK;
        }
        // Other block types are skipped whole. end lies at least two bytes after the block's
        // start, so the search moves forward each round.
        at = t->end;
    }
}

KOX_CARD_API kox_errcode kox_ndef_tlv_wrap(const uint8_t *msg, size_t len, uint8_t *out,
                                           size_t size, size_t *out_len) {
    if ((!msg && len) || (!out && size) || !out_len || len > 0xFFFE)
        return KOX_ERR_INVALID_API_CALL;
    // Header, message and terminator: 10 bytes need 2 + 10 + 1 = 13, and 300 need 4 + 300 + 1 =
    // 305.
    size_t total = tlv_header_size(len) + len + 1;
    *out_len = total;
    // *out_len is already set, so a call with size 0 asks for the space needed.
    if (total > size) return KOX_ERR_BUFFER_OVERFLOW;
    size_t at = put_tlv_header(kTlvNdef, len, out);
    for (size_t i = 0; i < len; ++i) out[at++] = msg[i];
    out[at] = kTlvTerminator;
    return KOX_OK;
}

} // extern "C"
