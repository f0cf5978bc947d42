// An ISO 14443 type A memory card: 4-byte pages, read without keys.
#include "model/cards/atr.h"
#include "model/cards/iso14443_kind.h"
#include "model/codes.h"

namespace kox::sim {
namespace {

bool make(Card &card) {
    if (!type_a_uid(card.snr.size())) return false;
    Iso14443Card &iso = start_iso14443(card, CardTech::Iso14443A);
    iso.atqa = type_a_atqa(card.snr.size(), 0x04);
    iso.sak = 0x00;
    return true;
}

uint16_t type_bits(const Card &) {
    return vhl_type::Iso14443A;
}

std::vector<uint8_t> atr(const Card &) {
    return storage_atr(0x03, 0x00, 0x00);
}

} // namespace

extern const CardKind kIso14443ACard =
    iso14443_kind<CardTech::Iso14443A>("iso14443a", make, type_bits, atr);

} // namespace kox::sim
