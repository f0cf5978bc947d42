/*
 * Holds the steps the ISO 14443 kinds share; start_iso14443 replaces the card's ISO 14443 state,
 * so a kind calls it before setting its own fields.
 */
#include "model/cards/iso14443_kind.h"

namespace kox::sim {

Iso14443Card &start_iso14443(Card &card, CardTech tech) {
    Iso14443Card &iso = card.iso14443.emplace();
    iso.tech = tech;
    return iso;
}

std::array<uint8_t, 2> type_a_atqa(size_t uid_size, uint8_t anticollision_bits) {
    // A size of 7 with bits 0x04 gives 44 00; sizes other than 4 and 7 count as 10.
    uint8_t size = uid_size == 4 ? 0x00 : uid_size == 7 ? 0x40 : 0x80;
    return {uint8_t(size | anticollision_bits), 0x00};
}

bool type_a_uid(size_t size) {
    return size == 4 || size == 7 || size == 10;
}

std::optional<std::vector<uint8_t>> iso14443_apdu(Card &card, std::span<const uint8_t> command) {
    if (!card.iso14443 || !card.iso14443->app) return std::nullopt;
    return card.iso14443->app->process(command);
}

void iso14443_power_off(Card &card) {
    if (card.iso14443) card.iso14443->power_off();
}

} // namespace kox::sim
