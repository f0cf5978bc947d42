// NFC Forum Type 5 tags (ISO 15693 labels): the capability container from
// byte 0 (E1 or E2; version and access in byte 1: bits 7..6 major version
// 1, bits 1..0 write access 0; byte 2 the data area size / 8, or 0 with an
// 8-byte container whose bytes 6..7 hold it), the TLV area after it.
#include "tags/area_mapping.h"
#include "tags/memory_area.h"
#include "tags/tags.h"

#include <algorithm>
#include <cstring>

namespace kox::card {
namespace {

constexpr uint8_t kMagic1 = 0xE1, kMagic2 = 0xE2, kVersion = 0x40;

kox_errcode area_of(Tag &t, MemoryArea &area) {
    size_t memory = 0;
    kox_errcode rc = kox_card_memory_size(t.stack, &t.card, &memory);
    if (rc != KOX_OK) return rc;
    uint8_t cc[8] = {};
    if (memory < 8) return KOX_CARD_ERR_NO_NDEF;
    if ((rc = kox_card_read_memory(t.stack, &t.card, 0, cc, 8)) != KOX_OK) return rc;
    if (cc[0] != kMagic1 && cc[0] != kMagic2) return KOX_CARD_ERR_NO_NDEF;
    if ((cc[1] >> 6) != (kVersion >> 6) || (cc[1] & 0x0C)) return KOX_CARD_ERR_NDEF_FORMAT;
    size_t cc_size = cc[2] ? 4 : 8;
    size_t mlen = cc[2] ? size_t(cc[2]) * 8 : (size_t(cc[6]) << 8 | cc[7]) * 8;
    area.place(cc_size, t.card.block_size);
    area.size = std::min(mlen, memory - cc_size);
    area.writable = (cc[1] & 0x03) == 0;
    return KOX_OK;
}


kox_errcode format(Tag &t) {
    size_t memory = 0;
    kox_errcode rc = kox_card_memory_size(t.stack, &t.card, &memory);
    if (rc != KOX_OK) return rc;
    if (memory < 16) return KOX_CARD_ERR_NOT_SUPPORTED;
    uint8_t cc[8] = {};
    if ((rc = kox_card_read_memory(t.stack, &t.card, 0, cc, 8)) != KOX_OK) return rc;
    static const uint8_t kBlank[8] = {};
    size_t cc_size = 4;
    if (std::memcmp(cc, kBlank, 8) == 0) {
        size_t mlen = (memory - 4) / 8;
        uint8_t fresh[8] = {kMagic1, kVersion, uint8_t(mlen), 0x00};
        if (mlen > 0xFF) {
            cc_size = 8;
            mlen = std::min<size_t>((memory - 8) / 8, 0xFFFF);
            const uint8_t wide[8] = {kMagic2, kVersion, 0, 0, 0, 0, uint8_t(mlen >> 8), uint8_t(mlen)};
            std::memcpy(fresh, wide, 8);
        }
        if ((rc = kox_card_write_memory(t.stack, &t.card, 0, fresh, cc_size)) != KOX_OK) return rc;
    } else if (cc[0] != kMagic1 && cc[0] != kMagic2) {
        return KOX_CARD_ERR_NDEF_FORMAT;
    } else if (cc[1] & 0x03) {
        return KOX_CARD_ERR_READ_ONLY;
    } else {
        cc_size = cc[2] ? 4 : 8;
    }
    const uint8_t empty[3] = {0x03, 0x00, 0xFE};
    return kox_card_write_memory(t.stack, &t.card, cc_size, empty, sizeof empty);
}

using Mapping = AreaMapping<MemoryArea, area_of>;

} // namespace

const TagMapping kType5 = {Mapping::read, Mapping::capacity, Mapping::write, format};

} // namespace kox::card
