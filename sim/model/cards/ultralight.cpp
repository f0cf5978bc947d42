/*
 * Simulates page-addressed memory cards whose state is card.memory, with a family table supplying
 * page count, capability size and version byte by technology. Making a card lays out the memory
 * image from its 7-byte UID; reads and writes then work directly on that image. The lock checks
 * read the lock bytes back out of it, so a write to page 2 affects the writes that follow. The
 * read, write and version functions dereference card.iso14443, so callers must pass an ISO 14443
 * card.
 */
#include "model/cards/ultralight.h"

#include "model/cards/atr.h"
#include "model/cards/iso14443_kind.h"
#include "model/codes.h"

#include <algorithm>
#include <iterator>

namespace kox::sim {
namespace {

constexpr uint8_t kCascadeTag = 0x88;
constexpr unsigned kLockPage = 2;
constexpr unsigned kCcPage = 3;
constexpr unsigned kStaticLockLast = 15; // static lock bits cover pages 3..15

struct FamilyRow {
    CardTech tech;
    unsigned pages;
    // 0x06 means 48 bytes, pages 4..15; 0x12 means 144 bytes, pages 4..39.
    uint8_t cc_size;      // byte 2 of the capability container: data area / 8
    uint8_t storage_size; // byte 6 of GET_VERSION; 0: no GET_VERSION
};

constexpr FamilyRow kFamily[] = {
    {CardTech::MifareUltralight, 16, 0x06, 0x00},
    {CardTech::Ntag213, 45, 0x12, 0x0F},
    {CardTech::Ntag215, 135, 0x3E, 0x11},
    {CardTech::Ntag216, 231, 0x6D, 0x13},
};

// Null for a technology outside the family, which is how ultralight_pages arrives at 0 and
// ultralight_version at no answer.
const FamilyRow *row_of(CardTech tech) {
    auto row = std::ranges::find(kFamily, tech, &FamilyRow::tech);
    return row == std::end(kFamily) ? nullptr : &*row;
}

uint8_t *page_at(Card &card, unsigned page) {
    return card.memory.data() + page * kUltralightPageSize;
}

// UID and check bytes, lock bytes clear, the capability container of an
// empty NFC Forum Type 2 tag; on NTAG21x the configuration pages as
// delivered (no mirror, no password protection: AUTH0 past the last page).
void format(Card &card, const FamilyRow &row) {
    // Indexes uid[0] to uid[6], so the serial number must have 7 bytes; make checks this first.
    const auto &uid = card.snr;
    card.memory.assign(row.pages * kUltralightPageSize, 0);
    uint8_t *m = card.memory.data();
    m[0] = uid[0], m[1] = uid[1], m[2] = uid[2];
    // The cascade tag goes into this check byte because a 7-byte UID is sent in two parts, the
    // first being the tag and three UID bytes.
    m[3] = uint8_t(kCascadeTag ^ uid[0] ^ uid[1] ^ uid[2]);
    std::copy(uid.begin() + 3, uid.end(), m + 4);
    m[8] = uint8_t(uid[3] ^ uid[4] ^ uid[5] ^ uid[6]);
    m[9] = 0x48;
    const uint8_t cc[] = {0xE1, 0x10, row.cc_size, 0x00};
    std::copy(std::begin(cc), std::end(cc), page_at(card, kCcPage));
    if (!row.storage_size) return;
    // With 45 pages this is page 41: the configuration fills pages 41 and 42, and pages 43 and 44
    // stay zero.
    const unsigned cfg0 = row.pages - 4;
    const uint8_t config0[] = {0x04, 0x00, 0x00, 0xFF};
    const uint8_t config1[] = {0x00, 0x05, 0x00, 0x00};
    std::copy(std::begin(config0), std::end(config0), page_at(card, cfg0));
    std::copy(std::begin(config1), std::end(config1), page_at(card, cfg0 + 1));
}

// Lock bits are numbered across two bytes: page 5 is bit 5 of lock0, page 10 is bit 2 of lock1.
// Pages above 15 are reported as unlocked.
bool statically_locked(const Card &card, unsigned page) {
    const uint8_t lock0 = card.memory[kLockPage * 4 + 2], lock1 = card.memory[kLockPage * 4 + 3];
    if (page == kCcPage) return (lock0 & 0x08) != 0;
    if (page < 8) return (lock0 >> page) & 1; // bits 4..7: pages 4..7
    return page <= kStaticLockLast && ((lock1 >> (page - 8)) & 1);
}

template <CardTech Tech> bool make(Card &card) {
    if (card.snr.size() != 7) return false;
    Iso14443Card &iso = start_iso14443(card, Tech);
    iso.atqa = type_a_atqa(card.snr.size(), 0x04);
    iso.sak = 0x00;
    // row_of is dereferenced unchecked, so a technology given to this template needs a row in
    // kFamily.
    format(card, *row_of(Tech));
    return true;
}

uint16_t type_bits(const Card &) {
    return vhl_type::Iso14443A;
}

std::vector<uint8_t> atr(const Card &) {
    return storage_atr(0x03, 0x00, 0x03); // the Ultralight name covers NTAG21x too
}

template <CardTech Tech> constexpr CardKind kind(const char *name) {
    return iso14443_kind<Tech>(name, make<Tech>, type_bits, atr);
}

} // namespace

unsigned ultralight_pages(const Iso14443Card &card) {
    const FamilyRow *row = row_of(card.tech);
    return row ? row->pages : 0;
}

std::optional<std::array<uint8_t, 16>> ultralight_read(const Card &card, uint8_t page) {
    const unsigned pages = ultralight_pages(*card.iso14443);
    if (page >= pages || card.memory.size() < pages * kUltralightPageSize) return std::nullopt;
    std::array<uint8_t, 16> out{};
    // The modulo wraps at the end of the card: reading page 15 of a 16-page card gives bytes
    // 60..63, then bytes 0..11.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = card.memory[(page * kUltralightPageSize + i) % (pages * kUltralightPageSize)];
    return out;
}

bool ultralight_write(Card &card, uint8_t page, std::span<const uint8_t, kUltralightPageSize> data) {
    const unsigned pages = ultralight_pages(*card.iso14443);
    if (page < kLockPage || page >= pages || card.memory.size() < pages * kUltralightPageSize)
        return false;
    uint8_t *at = page_at(card, page);
    // Handled before the lock test, which for page 2 would look at a bit that does not stand for
    // this page. The first two data bytes are ignored, so the check byte and internal byte
    // survive.
    if (page == kLockPage) { // the lock bytes only gain bits
        at[2] |= data[2];
        at[3] |= data[3];
        return true;
    }
    if (statically_locked(card, page)) return false;
    if (page == kCcPage) { // one-time programmable
        // ORing means a bit once set cannot be cleared: 0x10 written with 0x01 becomes 0x11.
        for (size_t i = 0; i < kUltralightPageSize; ++i) at[i] |= data[i];
        return true;
    }
    std::copy(data.begin(), data.end(), at);
    return true;
}

std::optional<std::vector<uint8_t>> ultralight_version(const Card &card) {
    const FamilyRow *row = row_of(card.iso14443->tech);
    if (!row || !row->storage_size) return std::nullopt;
    // Header, NXP, NTAG, subtype 2, version 1.0, storage size, ISO 14443-3.
    return std::vector<uint8_t>{0x00, 0x04, 0x04, 0x02, 0x01, 0x00, row->storage_size, 0x03};
}

extern const CardKind kUltralightCard = kind<CardTech::MifareUltralight>("mifare-ultralight");
extern const CardKind kNtag213Card = kind<CardTech::Ntag213>("ntag213");
extern const CardKind kNtag215Card = kind<CardTech::Ntag215>("ntag215");
extern const CardKind kNtag216Card = kind<CardTech::Ntag216>("ntag216");

} // namespace kox::sim
