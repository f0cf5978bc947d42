// A plain memory card (kox-sim --card without an ISO 14443 type): VHL reads
// and writes its whole memory, and VHL.Select finds it with the card-type
// bits of Card::type_mask.
#include "model/card_kind.h"
#include "model/cards/atr.h"
#include "model/state.h"

namespace kox::sim {
namespace {

bool is(const Card &) {
    return true;
}

uint16_t type_bits(const Card &card) {
    return card.type_mask;
}

std::vector<uint8_t> atr(const Card &) {
    return storage_atr(0x03, 0x00, 0x00);
}

} // namespace

extern const CardKind kPlainCard = {
    .name = "plain",
    .is = is,
    .vhl_type = type_bits,
    .atr = atr,
};

} // namespace kox::sim
