// The well-known Text record: a status byte (bit 7 set: UTF-16; bits 5..0
// the length of the language code), the language code, the text.
#include "kox_ndef.h"

#include <cstring>

namespace {

// The language length has six bits, so kLangMask is also the longest language code, 63 bytes.
constexpr uint8_t kUtf16 = 0x80, kReserved = 0x40, kLangMask = 0x3F;
const uint8_t kTypeT[] = {'T'};

// Decodes one UTF-8 sequence at s[*i..n) into *cp; false when invalid
// (overlong forms, surrogates and values above U+10FFFF included).
bool next_utf8(const uint8_t *s, size_t n, size_t &i, uint32_t &cp) {
    uint8_t b = s[i];
    // The lead byte gives the number of continuation bytes. The value 4 marks a byte that can't
    // start a sequence: a stray continuation byte (0x80..0xBF) or 0xF8 and above.
    size_t extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2
                 : (b & 0xF8) == 0xF0 ? 3 : 4;
    // Callers keep i below n, so n - i is at least 1 and can't wrap. A sequence cut off by the end
    // of the input stops here, before s[i + k] is read.
    if (extra == 4 || extra >= n - i) return false;
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    cp = extra == 0 ? b : b & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return false;
        cp = cp << 6 | (s[i + k] & 0x3F);
    }
    // Smallest code point allowed for each length. C0 80 decodes to 0, below 0x80, and is refused
    // as overlong.
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // i moves only on success, to the start of the next sequence.
    i += extra + 1;
    return true;
}

// Appends the UTF-8 form of cp to out[0..size) at *at (counting past size).
void put_utf8(uint32_t cp, char *out, size_t size, size_t &at) {
    uint8_t b[4];
    size_t n = 0;
    if (cp < 0x80) {
        b[n++] = uint8_t(cp);
    } else if (cp < 0x800) {
        b[n++] = uint8_t(0xC0 | cp >> 6);
        b[n++] = uint8_t(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        b[n++] = uint8_t(0xE0 | cp >> 12);
        b[n++] = uint8_t(0x80 | (cp >> 6 & 0x3F));
        b[n++] = uint8_t(0x80 | (cp & 0x3F));
    } else {
        b[n++] = uint8_t(0xF0 | cp >> 18);
        b[n++] = uint8_t(0x80 | (cp >> 12 & 0x3F));
        b[n++] = uint8_t(0x80 | (cp >> 6 & 0x3F));
        b[n++] = uint8_t(0x80 | (cp & 0x3F));
    }
    // at goes on counting when out is full, so the caller can compare it with the size afterwards.
    for (size_t k = 0; k < n; ++k, ++at)
        if (at < size) out[at] = char(b[k]);
}

// Also refuses U+0000, because the decoded strings are handed out zero-terminated and a zero
// inside would cut them short.
bool valid_utf8(const uint8_t *s, size_t n) {
    uint32_t cp = 0;
    for (size_t i = 0; i < n;)
        if (!next_utf8(s, n, i, cp) || cp == 0) return false;
    return true;
}

// UTF-16 (big-endian, or as its byte order mark says) to UTF-8.
bool utf16_to_utf8(const uint8_t *s, size_t n, char *out, size_t size, size_t &at) {
    if (n % 2) return false;
    bool little = false;
    size_t i = 0;
    // The byte order mark is consumed here and doesn't reach the output. Without one, the units
    // are read as big-endian.
    if (n >= 2 && ((s[0] == 0xFE && s[1] == 0xFF) || (s[0] == 0xFF && s[1] == 0xFE))) {
        little = s[0] == 0xFF;
        i = 2;
    }
    auto unit = [&](size_t k) { return little ? uint32_t(s[k + 1] << 8 | s[k]) : uint32_t(s[k] << 8 | s[k + 1]); };
    while (i < n) {
        uint32_t u = unit(i);
        i += 2;
        // A low surrogate is valid only as the second half of a pair, which the branch below
        // consumes.
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i >= n) return false;
            uint32_t low = unit(i);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            i += 2;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        }
        if (u == 0) return false;
        put_utf8(u, out, size, at);
    }
    return true;
}

} // namespace

extern "C" {

KOX_CARD_API kox_errcode kox_ndef_text(const char *text, const char *lang, bool utf16, uint8_t *buf,
                                       size_t size, kox_ndef_record *record) {
    if (!text || !lang || !record || (!buf && size)) return KOX_ERR_INVALID_API_CALL;
    size_t lang_len = std::strlen(lang), text_len = std::strlen(text);
    auto t = reinterpret_cast<const uint8_t *>(text);
    // This check lets the two loops below ignore the result of next_utf8: they decode the same
    // bytes again, and i is sure to advance.
    if (lang_len == 0 || lang_len > kLangMask || !valid_utf8(t, text_len))
        return KOX_ERR_INVALID_API_CALL;
    size_t body = text_len;
    if (utf16) {
        body = 0;
        uint32_t cp = 0;
        for (size_t i = 0; i < text_len;) {
            next_utf8(t, text_len, i, cp);
            // Code points from U+10000 take a surrogate pair, four bytes; the others take one
            // unit.
            body += cp >= 0x10000 ? 4 : 2;
        }
    }
    size_t total = 1 + lang_len + body;
    if (total > UINT32_MAX) return KOX_ERR_INVALID_API_CALL;
    // The full size is known before the first write, so a buffer that is too small is left
    // untouched.
    if (total > size) return KOX_ERR_BUFFER_OVERFLOW;
    size_t at = 0;
    // "en" with UTF-16 gives 0x82.
    buf[at++] = uint8_t((utf16 ? kUtf16 : 0) | lang_len);
    std::memcpy(buf + at, lang, lang_len);
    at += lang_len;
    if (!utf16) {
        std::memcpy(buf + at, text, text_len);
    } else {
        uint32_t cp = 0;
        for (size_t i = 0; i < text_len;) {
            next_utf8(t, text_len, i, cp);
            auto put16 = [&](uint32_t u) {
                buf[at++] = uint8_t(u >> 8);
                buf[at++] = uint8_t(u);
            };
            if (cp >= 0x10000) {
                // U+1F600 minus 0x10000 is 0xF600: the upper ten bits give D83D, the lower ten
                // DE00. Both go out high byte first, without a byte order mark, which
                // utf16_to_utf8 reads as big-endian.
                put16(0xD800 + ((cp - 0x10000) >> 10));
                put16(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                put16(cp);
            }
        }
    }
    *record = kox_ndef_record{};
    record->tnf = KOX_NDEF_TNF_WELL_KNOWN;
    record->type = kTypeT;
    record->type_len = 1;
    // The record points into buf, so buf must stay alive and unchanged as long as the record is
    // used.
    record->payload = buf;
    record->payload_len = uint32_t(total);
    return KOX_OK;
}

KOX_CARD_API kox_errcode kox_ndef_text_decode(const kox_ndef_record *record, char *lang,
                                              size_t lang_size, char *text, size_t text_size,
                                              bool *utf16) {
    if (!record || (!lang && lang_size) || (!text && text_size)) return KOX_ERR_INVALID_API_CALL;
    if (!kox_ndef_record_is(record, KOX_NDEF_TNF_WELL_KNOWN, "T") || record->payload_len < 1)
        return KOX_CARD_ERR_NDEF_FORMAT;
    const uint8_t *p = record->payload;
    uint8_t status = p[0];
    size_t lang_len = status & kLangMask;
    // The language code must fit in the payload after the status byte. This also keeps body_len
    // below from wrapping.
    if ((status & kReserved) || 1 + lang_len > record->payload_len) return KOX_CARD_ERR_NDEF_FORMAT;
    if (!valid_utf8(p + 1, lang_len)) return KOX_CARD_ERR_NDEF_FORMAT;
    const uint8_t *body = p + 1 + lang_len;
    size_t body_len = record->payload_len - 1 - lang_len;
    bool wide = status & kUtf16;
    size_t at = 0;
    if (wide) {
        if (!utf16_to_utf8(body, body_len, text, text_size, at)) return KOX_CARD_ERR_NDEF_FORMAT;
    } else {
        if (!valid_utf8(body, body_len)) return KOX_CARD_ERR_NDEF_FORMAT;
        for (size_t i = 0; i < body_len; ++i, ++at)
            if (at < text_size) text[at] = char(body[i]);
    }
    // Set before the size check, so the encoding is reported even with KOX_ERR_BUFFER_OVERFLOW.
    if (utf16) *utf16 = wide;
    // Both strings need room for their terminator. On overflow, text may already hold an
    // unterminated beginning while lang is unchanged, so read them only after KOX_OK.
    if (lang_len + 1 > lang_size || at + 1 > text_size) return KOX_ERR_BUFFER_OVERFLOW;
    std::memcpy(lang, p + 1, lang_len);
    lang[lang_len] = '\0';
    text[at] = '\0';
    return KOX_OK;
}

} // extern "C"
