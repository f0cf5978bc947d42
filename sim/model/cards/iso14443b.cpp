// An ISO 14443 type B card with an ISO 14443-4 application; its PUPI is the
// card's 4-byte serial number.
#include "model/cards/atr.h"
#include "model/cards/iso14443_kind.h"
#include "model/codes.h"

namespace kox::sim {
namespace {

bool make(Card &card) {
    if (card.snr.size() != 4) return false;
    Iso14443Card &iso = start_iso14443(card, CardTech::Iso14443B);
    // 106 kbit/s only; frames up to 256 bytes, ISO 14443-4; FWI 8, CID supported.
    iso.protocol_info = {0x00, 0x81, 0x81};
    iso.app = ApduApplication::demo();
    return true;
}

uint16_t type_bits(const Card &) {
    return vhl_type::Iso14443B;
}

// Historical bytes: the ATQB's application data and protocol info, and MBLI.
std::vector<uint8_t> atr(const Card &card) {
    const Iso14443Card &iso = *card.iso14443;
    std::vector<uint8_t> historical(iso.app_data.begin(), iso.app_data.end());
    historical.insert(historical.end(), iso.protocol_info.begin(), iso.protocol_info.end());
    historical.push_back(0x00);
    return atr_with(historical);
}

} // namespace

extern const CardKind kIso14443BCard =
    iso14443_kind<CardTech::Iso14443B>("iso14443b", make, type_bits, atr);

} // namespace kox::sim
