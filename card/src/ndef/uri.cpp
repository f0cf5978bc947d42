// The well-known URI record: one prefix code byte (the NFC Forum's list of
// abbreviations), then the rest of the URI.
#include "kox_ndef.h"

#include <cstring>

namespace {

// The index of an entry is the code byte stored on the tag, so the order must not change. Entry 0
// is empty and stands for a URI written out in full.
constexpr const char *kPrefixes[] = {
    "",           "http://www.", "https://www.", "http://",    "https://",
    "tel:",       "mailto:",     "ftp://anonymous:anonymous@", "ftp://ftp.",
    "ftps://",    "sftp://",     "smb://",     "nfs://",     "ftp://",
    "dav://",     "news:",       "telnet://",  "imap:",      "rtsp://",
    "urn:",       "pop:",        "sip:",       "sips:",      "tftp:",
    "btspp://",   "btl2cap://",  "btgoep://",  "tcpobex://", "irdaobex://",
    "file://",    "urn:epc:id:", "urn:epc:tag:", "urn:epc:pat:", "urn:epc:raw:",
    "urn:epc:",   "urn:nfc:",
};
constexpr size_t kPrefixCount = sizeof kPrefixes / sizeof kPrefixes[0];
static_assert(kPrefixCount == 0x24, "prefix codes 0x00..0x23");

const uint8_t kTypeU[] = {'U'};

// The code of the longest prefix `uri` starts with (0: none).
uint8_t prefix_code(const char *uri) {
    uint8_t best = 0;
    size_t best_len = 0;
    // Some prefixes begin with others, so the search can't stop at the first match. "urn:epc:id:1"
    // matches "urn:" (0x13), then the longer "urn:epc:id:" (0x1E); "urn:epc:" (0x22) matches later
    // but is shorter and doesn't replace it.
    for (size_t code = 1; code < kPrefixCount; ++code) {
        size_t n = std::strlen(kPrefixes[code]);
        if (n > best_len && std::strncmp(uri, kPrefixes[code], n) == 0) {
            best = uint8_t(code);
            best_len = n;
        }
    }
    return best;
}

} // namespace

extern "C" {

KOX_CARD_API kox_errcode kox_ndef_uri(const char *uri, uint8_t *buf, size_t size,
                                      kox_ndef_record *record) {
    if (!uri || !record || (!buf && size)) return KOX_ERR_INVALID_API_CALL;
    uint8_t code = prefix_code(uri);
    // With code 0 the prefix is empty and rest is the whole URI.
    const char *rest = uri + std::strlen(kPrefixes[code]);
    size_t n = std::strlen(rest);
    if (n + 1 > UINT32_MAX) return KOX_ERR_INVALID_API_CALL;
    if (n + 1 > size) return KOX_ERR_BUFFER_OVERFLOW;
    // "tel:555" becomes 05 followed by "555", a payload of four bytes.
    buf[0] = code;
    std::memcpy(buf + 1, rest, n);
    *record = kox_ndef_record{};
    record->tnf = KOX_NDEF_TNF_WELL_KNOWN;
    record->type = kTypeU;
    record->type_len = 1;
    record->payload = buf;
    record->payload_len = uint32_t(n + 1);
    return KOX_OK;
}

KOX_CARD_API kox_errcode kox_ndef_uri_text(const kox_ndef_record *record, char *out, size_t size,
                                           size_t *len) {
    if (!record || (!out && size)) return KOX_ERR_INVALID_API_CALL;
    // The order matters: payload[0] may be read only once the length is known to be at least 1.
    // The last test keeps the code inside kPrefixes.
    if (!kox_ndef_record_is(record, KOX_NDEF_TNF_WELL_KNOWN, "U") || record->payload_len < 1 ||
        record->payload[0] >= kPrefixCount)
        return KOX_CARD_ERR_NDEF_FORMAT;
    const uint8_t *rest = record->payload + 1;
    size_t rest_len = record->payload_len - 1;
    // A zero byte in the payload would end the C string early, and its length would no longer
    // agree with *len.
    if (std::memchr(rest, 0, rest_len)) return KOX_CARD_ERR_NDEF_FORMAT;
    const char *prefix = kPrefixes[record->payload[0]];
    size_t prefix_len = std::strlen(prefix), total = prefix_len + rest_len;
    // The length leaves out the terminator and is set before the size check, so a caller can ask
    // for it with size 0 and then provide *len + 1 bytes.
    if (len) *len = total;
    if (total + 1 > size) return KOX_ERR_BUFFER_OVERFLOW;
    std::memcpy(out, prefix, prefix_len);
    if (rest_len) std::memcpy(out + prefix_len, rest, rest_len);
    out[total] = '\0';
    return KOX_OK;
}

} // extern "C"
