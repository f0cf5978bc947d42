// NFC Forum Type 4 tags: the NDEF application D2760000850101, its capability
// container file E103 (CCLEN, version, MLe, MLc, then the NDEF file control
// TLV 04 06: file id, largest file size, read access, write access), and the
// NDEF file: a 2-byte length NLEN, then the message.
#include "tags/tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kox::card {
namespace {

constexpr uint8_t kNdefAid[] = {0xD2, 0x76, 0x00, 0x00, 0x85, 0x01, 0x01};
constexpr uint16_t kCcFile = 0xE103;
constexpr uint16_t kOk = 0x9000, kNotFound = 0x6A82;
constexpr size_t kCcSize = 15;

struct Cc {
    uint16_t mle = 0, mlc = 0, file = 0;
    size_t max_size = 0;
    bool writable = false;
};

kox_errcode apdu(Tag &t, const std::vector<uint8_t> &cmd, uint8_t *resp, size_t size, size_t *len,
                 uint16_t &sw) {
    size_t n = 0;
    kox_errcode rc = kox_card_transmit(t.stack, cmd.data(), cmd.size(), resp, size, len ? len : &n, &sw);
    return rc;
}

// Selects `what`; an application or file that is not there means "no NDEF".
kox_errcode select(Tag &t, const std::vector<uint8_t> &cmd) {
    uint16_t sw = 0;
    kox_errcode rc = apdu(t, cmd, nullptr, 0, nullptr, sw);
    if (rc != KOX_OK) return rc;
    if (sw == kNotFound) return KOX_CARD_ERR_NO_NDEF;
    return sw == kOk ? KOX_OK : KOX_CARD_ERR_NDEF_FORMAT;
}

kox_errcode select_file(Tag &t, uint16_t fid) {
    return select(t, {0x00, 0xA4, 0x00, 0x0C, 0x02, uint8_t(fid >> 8), uint8_t(fid)});
}

kox_errcode read_binary(Tag &t, size_t offset, uint8_t *out, size_t len) {
    std::vector<uint8_t> cmd{0x00, 0xB0, uint8_t(offset >> 8), uint8_t(offset), uint8_t(len)};
    size_t got = 0;
    uint16_t sw = 0;
    kox_errcode rc = apdu(t, cmd, out, len, &got, sw);
    if (rc != KOX_OK) return rc;
    if (sw != kOk) return KOX_CARD_ERR_NDEF_FORMAT;
    return got == len ? KOX_OK : KOX_CARD_ERR_CARD_ANSWER;
}

kox_errcode update_binary(Tag &t, size_t offset, const uint8_t *data, size_t len) {
    std::vector<uint8_t> cmd{0x00, 0xD6, uint8_t(offset >> 8), uint8_t(offset), uint8_t(len)};
    cmd.insert(cmd.end(), data, data + len);
    uint16_t sw = 0;
    kox_errcode rc = apdu(t, cmd, nullptr, 0, nullptr, sw);
    if (rc != KOX_OK) return rc;
    if (sw == 0x6982 || sw == 0x6985) return KOX_CARD_ERR_READ_ONLY;
    return sw == kOk ? KOX_OK : KOX_CARD_ERR_CARD_ANSWER;
}

// Selects the application, reads its capability container and selects the NDEF file.
kox_errcode open_ndef(Tag &t, Cc &cc) {
    std::vector<uint8_t> sel{0x00, 0xA4, 0x04, 0x00, sizeof kNdefAid};
    sel.insert(sel.end(), kNdefAid, kNdefAid + sizeof kNdefAid);
    sel.push_back(0x00);
    kox_errcode rc = select(t, sel);
    if (rc == KOX_OK) rc = select_file(t, kCcFile);
    uint8_t b[kCcSize];
    if (rc == KOX_OK) rc = read_binary(t, 0, b, kCcSize);
    if (rc != KOX_OK) return rc;
    size_t cclen = size_t(b[0]) << 8 | b[1];
    if (cclen < kCcSize || (b[2] >> 4) < 2 || (b[2] >> 4) > 3 || b[7] != 0x04 || b[8] != 0x06)
        return KOX_CARD_ERR_NDEF_FORMAT;
    cc.mle = uint16_t(b[3] << 8 | b[4]);
    cc.mlc = uint16_t(b[5] << 8 | b[6]);
    cc.file = uint16_t(b[9] << 8 | b[10]);
    cc.max_size = size_t(b[11]) << 8 | b[12];
    if (b[13] != 0x00) return KOX_CARD_ERR_NDEF_FORMAT; // read access refused
    cc.writable = b[14] == 0x00;
    if (cc.mle < 0x0F || cc.mlc < 0x01 || cc.max_size < 5) return KOX_CARD_ERR_NDEF_FORMAT;
    return select_file(t, cc.file);
}

// Short APDUs carry at most 255 bytes (the MLe and MLc of the card permitting).
size_t chunk_of(uint16_t limit) {
    return std::min<size_t>(limit, 0xFF);
}

kox_errcode read(Tag &t, uint8_t *msg, size_t size, size_t *len) {
    Cc cc;
    kox_errcode rc = open_ndef(t, cc);
    uint8_t nlen[2];
    if (rc == KOX_OK) rc = read_binary(t, 0, nlen, 2);
    if (rc != KOX_OK) return rc;
    size_t n = size_t(nlen[0]) << 8 | nlen[1];
    if (n > cc.max_size - 2) return KOX_CARD_ERR_NDEF_FORMAT;
    *len = n;
    if (n > size) return KOX_ERR_BUFFER_OVERFLOW;
    for (size_t at = 0; at < n && rc == KOX_OK;) {
        size_t part = std::min(n - at, chunk_of(cc.mle));
        rc = read_binary(t, 2 + at, msg + at, part);
        at += part;
    }
    return rc;
}

kox_errcode capacity(Tag &t, size_t *cap) {
    Cc cc;
    kox_errcode rc = open_ndef(t, cc);
    if (rc == KOX_OK) *cap = std::min<size_t>(cc.max_size - 2, 0x7FFF - 2);
    return rc;
}

kox_errcode write_length(Tag &t, size_t n) {
    const uint8_t nlen[2] = {uint8_t(n >> 8), uint8_t(n)};
    return update_binary(t, 0, nlen, 2);
}

kox_errcode write(Tag &t, const uint8_t *msg, size_t len) {
    Cc cc;
    kox_errcode rc = open_ndef(t, cc);
    if (rc != KOX_OK) return rc;
    if (!cc.writable) return KOX_CARD_ERR_READ_ONLY;
    // Offsets are 15 bits: a larger file is only reachable with extended APDUs.
    if (len > cc.max_size - 2 || 2 + len > 0x7FFF) return KOX_CARD_ERR_CAPACITY;
    rc = write_length(t, 0);
    for (size_t at = 0; at < len && rc == KOX_OK;) {
        size_t part = std::min(len - at, chunk_of(cc.mlc));
        rc = update_binary(t, 2 + at, msg + at, part);
        at += part;
    }
    return rc == KOX_OK ? write_length(t, len) : rc;
}

kox_errcode format(Tag &t) {
    Cc cc;
    kox_errcode rc = open_ndef(t, cc);
    if (rc == KOX_CARD_ERR_NO_NDEF) return KOX_CARD_ERR_NOT_SUPPORTED;
    if (rc != KOX_OK) return rc;
    return cc.writable ? write_length(t, 0) : KOX_CARD_ERR_READ_ONLY;
}

} // namespace

const TagMapping kType4 = {read, capacity, write, format};

} // namespace kox::card
