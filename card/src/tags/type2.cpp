// NFC Forum Type 2 tags (Ultralight, NTAG21x): the capability container in
// page 3 (E1, version 1.x, data area size / 8, access: 00 read and write,
// 0F read-only), the TLV area from page 4.
#include "tags/area_mapping.h"
#include "tags/memory_area.h"
#include "tags/tags.h"

#include <algorithm>
#include <cstring>

namespace kox::card {
namespace {

constexpr size_t kPage = 4, kCcOffset = 12, kAreaOffset = 16;
constexpr uint8_t kMagic = 0xE1, kVersion = 0x10;

struct Cc {
    uint8_t bytes[4];
};

kox_errcode read_cc(Tag &t, Cc &cc) {
    return kox_card_read_memory(t.stack, &t.card, kCcOffset, cc.bytes, sizeof cc.bytes);
}

kox_errcode area_of(Tag &t, MemoryArea &area) {
    area.place(kAreaOffset, kPage);
    Cc cc;
    kox_errcode rc = read_cc(t, cc);
    if (rc != KOX_OK) return rc;
    if (cc.bytes[0] != kMagic) return KOX_CARD_ERR_NO_NDEF;
    if ((cc.bytes[1] >> 4) != (kVersion >> 4) || (cc.bytes[3] >> 4) != 0)
        return KOX_CARD_ERR_NDEF_FORMAT; // a major version or read access we do not know
    area.size = size_t(cc.bytes[2]) * 8;
    area.writable = (cc.bytes[3] & 0x0F) == 0;
    return KOX_OK;
}


// User memory: NTAG and Ultralight EV1 keep configuration pages after it;
// kox_card_memory_size counts every page, so the chip table gives the user
// part where the size is one of theirs.
size_t user_bytes(size_t total) {
    struct Chip {
        size_t total, user;
    };
    static constexpr Chip kChips[] = {{80, 48}, {164, 128}, {180, 144}, {540, 504}, {924, 888}};
    for (const auto &c : kChips)
        if (c.total == total) return c.user;
    return total > kAreaOffset ? total - kAreaOffset : 0;
}

kox_errcode format(Tag &t) {
    Cc cc;
    kox_errcode rc = read_cc(t, cc);
    if (rc != KOX_OK) return rc;
    static const uint8_t kBlank[4] = {};
    if (std::memcmp(cc.bytes, kBlank, 4) == 0) {
        size_t total = 0;
        if ((rc = kox_card_memory_size(t.stack, &t.card, &total)) != KOX_OK) return rc;
        size_t user = user_bytes(total);
        if (user < 8) return KOX_CARD_ERR_NOT_SUPPORTED;
        const uint8_t fresh[4] = {kMagic, kVersion, uint8_t(std::min<size_t>(user / 8, 0xFF)), 0x00};
        if ((rc = kox_card_write_memory(t.stack, &t.card, kCcOffset, fresh, 4)) != KOX_OK) return rc;
    } else if (cc.bytes[0] != kMagic) {
        return KOX_CARD_ERR_NDEF_FORMAT; // something else lives in page 3
    } else if (cc.bytes[3] & 0x0F) {
        return KOX_CARD_ERR_READ_ONLY;
    }
    const uint8_t empty[4] = {0x03, 0x00, 0xFE, 0x00};
    return kox_card_write_memory(t.stack, &t.card, kAreaOffset, empty, sizeof empty);
}

using Mapping = AreaMapping<MemoryArea, area_of>;

} // namespace

const TagMapping kType2 = {Mapping::read, Mapping::capacity, Mapping::write, format};

} // namespace kox::card
