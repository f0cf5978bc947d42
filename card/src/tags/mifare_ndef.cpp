// NDEF on MIFARE Classic: the MAD names the NDEF sectors (id 03E1); their
// data blocks, in sector order, form one TLV area. Sectors are read with
// the public NDEF key (or the transport key) and written with key B
// FFFFFFFFFFFF or, failing that, the keys A that opened them for reading.
#include "tags/area.h"
#include "tags/area_mapping.h"
#include "tags/mad.h"
#include "tags/tags.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kox::card {
namespace {

constexpr size_t kBlock = 16, kDataBlocks = 3;

struct KeyChoice {
    uint8_t type;
    const uint8_t *key;
};
constexpr KeyChoice kReadKeys[] = {{KOX_CARD_KEY_A, kNdefKeyA}, {KOX_CARD_KEY_A, kTransportKey}};
constexpr KeyChoice kWriteKeys[] = {{KOX_CARD_KEY_B, kTransportKey},
                                    {KOX_CARD_KEY_A, kNdefKeyA},
                                    {KOX_CARD_KEY_A, kTransportKey}};
constexpr KeyChoice kMadKeys[] = {{KOX_CARD_KEY_A, kMadKeyA}, {KOX_CARD_KEY_A, kTransportKey}};

template <size_t N>
kox_errcode open_sector(Tag &t, unsigned sector, const KeyChoice (&keys)[N]) {
    kox_errcode rc = KOX_CARD_ERR_AUTH;
    for (const auto &k : keys) {
        rc = kox_card_mifare_auth(t.stack, &t.card, kox_card_mifare_first_block(sector), k.type,
                                  k.key);
        if (rc != KOX_CARD_ERR_AUTH) return rc;
    }
    return rc;
}

class MifareArea : public TlvArea {
  public:
    explicit MifareArea(Tag &t) : t_(t) { unit = kBlock; }
    std::vector<unsigned> sectors; // NDEF sectors in order

    kox_errcode read(size_t offset, uint8_t *out, size_t len) override {
        uint8_t block[kBlock];
        while (len > 0) {
            size_t index = offset / kBlock, skip = offset % kBlock;
            kox_errcode rc = enter(index, false);
            if (rc == KOX_OK) rc = kox_card_mifare_read_block(t_.stack, block_of(index), block);
            if (rc != KOX_OK) return rc;
            size_t n = std::min(len, kBlock - skip);
            std::memcpy(out, block + skip, n);
            out += n, offset += n, len -= n;
        }
        return KOX_OK;
    }
    // The area writes whole blocks; the caller's image holds all 16 bytes.
    kox_errcode write(size_t offset, const uint8_t *data, size_t len) override {
        if (offset % kBlock || len != kBlock) return KOX_ERR_INTERNAL;
        size_t index = offset / kBlock;
        kox_errcode rc = enter(index, true);
        return rc == KOX_OK ? kox_card_mifare_write_block(t_.stack, block_of(index), data) : rc;
    }

  private:
    unsigned sector_of(size_t index) const { return sectors[index / kDataBlocks]; }
    unsigned block_of(size_t index) const {
        return kox_card_mifare_first_block(sector_of(index)) + unsigned(index % kDataBlocks);
    }
    // Authenticates the sector of data block `index` unless it is open for this use.
    kox_errcode enter(size_t index, bool for_write) {
        unsigned s = sector_of(index);
        if (open_ && open_sector_ == s && open_for_write_ == for_write) return KOX_OK;
        kox_errcode rc = for_write ? open_sector(t_, s, kWriteKeys) : open_sector(t_, s, kReadKeys);
        open_ = rc == KOX_OK;
        open_sector_ = s;
        open_for_write_ = for_write;
        return rc;
    }
    Tag &t_;
    bool open_ = false, open_for_write_ = false;
    unsigned open_sector_ = 0;
};

kox_errcode read_mad(Tag &t, MadBlocks &mad) {
    kox_errcode rc = open_sector(t, 0, kMadKeys);
    uint8_t trailer[kBlock];
    if (rc == KOX_OK) rc = kox_card_mifare_read_block(t.stack, 1, mad.data());
    if (rc == KOX_OK) rc = kox_card_mifare_read_block(t.stack, 2, mad.data() + kBlock);
    if (rc == KOX_OK) rc = kox_card_mifare_read_block(t.stack, 3, trailer);
    if (rc == KOX_CARD_ERR_AUTH) return KOX_CARD_ERR_NO_NDEF;
    if (rc != KOX_OK) return rc;
    // General purpose byte: DA (MAD there) set, MAD version 1 or 2.
    uint8_t gpb = trailer[9];
    if (!(gpb & 0x80) || (gpb & 0x03) == 0 || (gpb & 0x03) == 3) return KOX_CARD_ERR_NO_NDEF;
    return mad_crc(mad) == mad[0] ? KOX_OK : KOX_CARD_ERR_NDEF_FORMAT;
}

kox_errcode area_of(Tag &t, MifareArea &area) {
    if (kox_card_mifare_sectors(t.card.kind) == 0) return KOX_CARD_ERR_NOT_SUPPORTED;
    MadBlocks mad;
    kox_errcode rc = read_mad(t, mad);
    if (rc != KOX_OK) return rc;
    unsigned last = std::min(16u, kox_card_mifare_sectors(t.card.kind));
    for (unsigned s = 1; s < last; ++s)
        if (mad_aid(mad, s) == kNdefAid) area.sectors.push_back(s);
    if (area.sectors.empty()) return KOX_CARD_ERR_NO_NDEF;
    area.size = area.sectors.size() * kDataBlocks * kBlock;
    return KOX_OK;
}


using Mapping = AreaMapping<MifareArea, area_of>;

void trailer_of(const uint8_t key_a[6], const uint8_t access[4], uint8_t out[kBlock]) {
    std::memcpy(out, key_a, 6);
    std::memcpy(out + 6, access, 4);
    std::memcpy(out + 10, kTransportKey, 6);
}

// MAD in sector 0 (key A A0A1A2A3A4A5, read with key A, written with key B,
// GPB C1: MAD1, multi-application); sectors 1..n-1 for NDEF (key A
// D3F7D3F7D3F7 reads, key B writes, GPB 40: NDEF version 1.0, read/write).
// A 4K card gets the MAD1 part only: sectors 1..15, the rest left alone.
kox_errcode format(Tag &t) {
    unsigned sectors = std::min(16u, kox_card_mifare_sectors(t.card.kind));
    if (sectors == 0) return KOX_CARD_ERR_NOT_SUPPORTED;
    static const uint8_t kMadAccess[4] = {0x78, 0x77, 0x88, 0xC1};
    static const uint8_t kNdefAccess[4] = {0x7F, 0x07, 0x88, 0x40};
    MadBlocks mad = mad_for_ndef(sectors);
    uint8_t block[kBlock];
    kox_errcode rc = kox_card_mifare_auth(t.stack, &t.card, 0, KOX_CARD_KEY_A, kTransportKey);
    if (rc == KOX_CARD_ERR_AUTH) return KOX_CARD_ERR_NOT_SUPPORTED; // not in transport state
    if (rc == KOX_OK) rc = kox_card_mifare_write_block(t.stack, 1, mad.data());
    if (rc == KOX_OK) rc = kox_card_mifare_write_block(t.stack, 2, mad.data() + kBlock);
    trailer_of(kMadKeyA, kMadAccess, block);
    if (rc == KOX_OK) rc = kox_card_mifare_write_block(t.stack, 3, block);
    for (unsigned s = 1; s < sectors && rc == KOX_OK; ++s) {
        unsigned first = kox_card_mifare_first_block(s);
        rc = kox_card_mifare_auth(t.stack, &t.card, first, KOX_CARD_KEY_A, kTransportKey);
        if (rc == KOX_OK && s == 1) {
            const uint8_t empty[kBlock] = {0x03, 0x00, 0xFE};
            rc = kox_card_mifare_write_block(t.stack, first, empty);
        }
        trailer_of(kNdefKeyA, kNdefAccess, block);
        if (rc == KOX_OK) rc = kox_card_mifare_write_block(t.stack, first + 3, block);
    }
    return rc;
}

} // namespace

const TagMapping kMifare = {Mapping::read, Mapping::capacity, Mapping::write, format};

} // namespace kox::card
