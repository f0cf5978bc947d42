// An ISO 14443 type A card with an ISO 14443-4 application (the demo
// application of model/apdu_application.h unless --card changes it).
#include "model/cards/atr.h"
#include "model/cards/iso14443_kind.h"
#include "model/codes.h"

namespace kox::sim {
namespace {

bool make(Card &card) {
    if (!type_a_uid(card.snr.size())) return false;
    Iso14443Card &iso = start_iso14443(card, CardTech::Iso14443_4A);
    iso.atqa = type_a_atqa(card.snr.size(), 0x04);
    iso.sak = 0x20;
    // T0: TA, TB, TC follow, FSCI 8; 212 and 424 kbit/s both ways; FWI 8;
    // CID supported; historical bytes in compact-TLV (category 0x80): the
    // card issuer's data (tag 5, 3 bytes) "KOX".
    iso.ats = {0x0A, 0x78, 0x33, 0x80, 0x02, 0x80, 0x53, 0x4B, 0x4F, 0x58};
    iso.app = ApduApplication::demo();
    return true;
}

uint16_t type_bits(const Card &) {
    return vhl_type::Iso14443A;
}

std::vector<uint8_t> atr(const Card &card) {
    return atr_with(ats_historical(card.iso14443->ats));
}

} // namespace

extern const CardKind kIso14443_4ACard =
    iso14443_kind<CardTech::Iso14443_4A>("iso14443-4a", make, type_bits, atr);

} // namespace kox::sim
