// MIFARE Classic 1K: a type A card whose 16 sectors each open with the key A
// kept in their trailer. VHL reaches a sector when the key of the last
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
    memory.assign(kMifareBlocks * kMifareBlockSize, 0);
    // Manufacturer block: UID, for 4 bytes with its check byte, then SAK and ATQA.
    std::copy(uid.begin(), uid.end(), memory.begin());
    size_t at = uid.size();
    if (uid.size() == 4) memory[at++] = uid[0] ^ uid[1] ^ uid[2] ^ uid[3];
    memory[at++] = card.sak;
    memory[at++] = card.atqa[0];
    memory[at++] = card.atqa[1];
    for (int sector = 0; sector < kMifareBlocks / 4; ++sector) {
        auto trailer = memory.begin() + mifare_trailer_of(sector) * kMifareBlockSize;
        std::copy(kTransportKey.begin(), kTransportKey.end(), trailer);
        std::copy(kTransportAccess.begin(), kTransportAccess.end(), trailer + 6);
        std::copy(kTransportKey.begin(), kTransportKey.end(), trailer + 10);
    }
}

bool make(Card &card) {
    if (card.snr.size() != 4 && card.snr.size() != 7) return false;
    Iso14443Card &iso = start_iso14443(card, CardTech::MifareClassic1k);
    iso.atqa = type_a_atqa(card.snr.size(), 0x04);
    iso.sak = 0x08;
    format(card.snr, iso, card.memory);
    return true;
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

std::vector<uint8_t> atr(const Card &) {
    return storage_atr(0x03, 0x00, 0x01);
}

} // namespace

extern const CardKind kMifareClassic1kCard = [] {
    CardKind kind = iso14443_kind<CardTech::MifareClassic1k>("mifare1k", make, type_bits, atr);
    kind.authorize = authorize;
    return kind;
}();

} // namespace kox::sim
