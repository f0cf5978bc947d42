// MIFARE Classic 1K, 4K and Mini: type A cards whose sectors (16, 40, 5)
// each open with the key A kept in their trailer. VHL reaches a sector when the key of the last
// MIFARE setup (VHL.Setup kind 0x10, or VHL.SetupMifare mode 2; without one
// the transport key FF..FF) is its key A.
#include "model/cards/atr.h"
#include "model/cards/iso14443_kind.h"
#include "model/codes.h"
#include "model/vhl_view.h"

#include <algorithm>

namespace kox::sim {
namespace {

constexpr std::array<uint8_t, 6> kTransportKey{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::array<uint8_t, 4> kTransportAccess{0xFF, 0x07, 0x80, 0x69};

void format(const std::vector<uint8_t> &uid, const Iso14443Card &card,
            std::vector<uint8_t> &memory) {
    const int blocks = card.mifare_blocks();
    memory.assign(size_t(blocks) * kMifareBlockSize, 0);
    // Manufacturer block: UID, for 4 bytes with its check byte, then SAK and ATQA.
    std::copy(uid.begin(), uid.end(), memory.begin());
    size_t at = uid.size();
    if (uid.size() == 4) memory[at++] = uid[0] ^ uid[1] ^ uid[2] ^ uid[3];
    memory[at++] = card.sak;
    memory[at++] = card.atqa[0];
    memory[at++] = card.atqa[1];
    for (int sector = 0; sector <= mifare_sector_of(blocks - 1); ++sector) {
        auto trailer = memory.begin() + mifare_trailer_of(sector) * kMifareBlockSize;
        std::copy(kTransportKey.begin(), kTransportKey.end(), trailer);
        std::copy(kTransportAccess.begin(), kTransportAccess.end(), trailer + 6);
        std::copy(kTransportKey.begin(), kTransportKey.end(), trailer + 10);
    }
}

// ATQA anticollision bits and SAK of each size.
bool make_classic(Card &card, CardTech tech, uint8_t anticollision_bits, uint8_t sak) {
    if (card.snr.size() != 4 && card.snr.size() != 7) return false;
    Iso14443Card &iso = start_iso14443(card, tech);
    iso.atqa = type_a_atqa(card.snr.size(), anticollision_bits);
    iso.sak = sak;
    format(card.snr, iso, card.memory);
    return true;
}

bool make_1k(Card &card) {
    return make_classic(card, CardTech::MifareClassic1k, 0x04, 0x08);
}
bool make_4k(Card &card) {
    return make_classic(card, CardTech::MifareClassic4k, 0x02, 0x18);
}
bool make_mini(Card &card) {
    return make_classic(card, CardTech::MifareMini, 0x04, 0x09);
}

uint16_t type_bits(const Card &) {
    return vhl_type::Iso14443A | vhl_type::Mifare;
}

std::array<uint8_t, 6> setup_key(const ReaderState &s) {
    std::array<uint8_t, 6> key = kTransportKey;
    auto setup = s.vhl_setup.find(vhl_kind::MifareClassic);
    if (setup != s.vhl_setup.end() && !setup->second.empty() && setup->second[0].size() == 6)
        std::copy_n(setup->second[0].begin(), 6, key.begin());
    const auto &legacy = s.vhl_setup_mifare;
    if (legacy.size() == 7 && legacy[0] == 2) std::copy_n(legacy.begin() + 1, 6, key.begin());
    return key;
}

uint8_t authorize(const ReaderState &s, const Card &card, size_t begin, size_t end) {
    if (begin >= end) return st::Ok;
    auto key = setup_key(s);
    int first = mifare_sector_of(int(begin / kMifareBlockSize));
    int last = mifare_sector_of(int((end - 1) / kMifareBlockSize));
    for (int sector = first; sector <= last; ++sector) {
        size_t trailer = size_t(mifare_trailer_of(sector)) * kMifareBlockSize;
        if (trailer + key.size() > card.memory.size() ||
            !std::equal(key.begin(), key.end(), card.memory.begin() + long(trailer)))
            return st::VhlErrAuth;
    }
    return st::Ok;
}

// Card names of the PC/SC registry: 00 01 1K, 00 02 4K, 00 26 Mini.
std::vector<uint8_t> atr(const Card &card) {
    const CardTech tech = card.iso14443->tech;
    return storage_atr(0x03, 0x00,
                       tech == CardTech::MifareClassic4k ? 0x02
                       : tech == CardTech::MifareMini    ? 0x26
                                                         : 0x01);
}

template <CardTech Tech> constexpr CardKind classic_kind(const char *name, bool (*make)(Card &)) {
    CardKind kind = iso14443_kind<Tech>(name, make, type_bits, atr);
    kind.authorize = authorize;
    return kind;
}

} // namespace

extern const CardKind kMifareClassic1kCard =
    classic_kind<CardTech::MifareClassic1k>("mifare1k", make_1k);
extern const CardKind kMifareClassic4kCard =
    classic_kind<CardTech::MifareClassic4k>("mifare4k", make_4k);
extern const CardKind kMifareMiniCard = classic_kind<CardTech::MifareMini>("mifare-mini", make_mini);

} // namespace kox::sim
