// What the ISO 14443 card kinds share: how a kind knows its cards (by their
// technology) and starts one, their APDUs and their power-off.
#pragma once

#include "model/card_kind.h"
#include "model/state.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim {

template <CardTech Tech> bool has_tech(const Card &card) {
    return card.iso14443 && card.iso14443->tech == Tech;
}

// The card becomes an ISO 14443 card of `tech` with every answer at its
// default; the kind fills in the rest.
Iso14443Card &start_iso14443(Card &card, CardTech tech);
// ATQA of a type A card: UID size in bits 7..6 of the first byte, bit frame
// anticollision in bits 4..0.
std::array<uint8_t, 2> type_a_atqa(size_t uid_size, uint8_t anticollision_bits);
// A type A UID has 4, 7 or 10 bytes.
bool type_a_uid(size_t size);
// The card's ISO 14443-4 application answers; none without an application.
std::optional<std::vector<uint8_t>> iso14443_apdu(Card &card, std::span<const uint8_t> command);
void iso14443_power_off(Card &card);

// An ISO 14443 kind of technology `Tech`: its cards answer APDUs through
// their application and forget their session on power-off.
template <CardTech Tech>
constexpr CardKind iso14443_kind(const char *name, bool (*make)(Card &),
                                 uint16_t (*vhl_type)(const Card &),
                                 std::vector<uint8_t> (*atr)(const Card &)) {
    return {.name = name,
            .is = has_tech<Tech>,
            .make = make,
            .vhl_type = vhl_type,
            .atr = atr,
            .apdu = iso14443_apdu,
            .power_off = iso14443_power_off};
}

} // namespace kox::sim
