// How the VHL commands see a card: the card-type bits VHL.Select matches,
// the part of its memory VHL.Read and VHL.Write reach (as the last VHL setup
// for its kind says), its ATR and its APDUs. Each asks the card's kind
// (model/card_kind.h); the defaults of its empty slots are here.
#pragma once

#include "model/card_kind.h"
#include "model/handlers.h"
#include "model/state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim {

uint16_t vhl_type_bits(const Card &card);
// The window of the card's memory; status VHL.ErrAuth when the setup does
// not open the card.
VhlWindow vhl_window(const ReaderState &state, const Card &card);
// Whether the setup's key opens bytes [begin, end) of the card: 0 or VHL.ErrAuth.
uint8_t vhl_authorize(const ReaderState &state, const Card &card, size_t begin, size_t end);
// The response APDU of the card's application; none when it has none.
std::optional<std::vector<uint8_t>> vhl_apdu(Card &card, std::span<const uint8_t> apdu);
// The card's own ATR, or the one its kind builds.
std::vector<uint8_t> vhl_atr(const Card &card);

// VHL.Setup, VHL.SetupMifare and VHL.SetupLegic: kept in the reader state.
void install_vhl_setup_commands(HandlerTable &table);

// VHL.Setup kinds the model applies.
namespace vhl_kind {
inline constexpr uint8_t MifareClassic = 0x10; // values: key (6), option [, word]
inline constexpr uint8_t LegicPrime = 0x20;    // values: segment data, option
inline constexpr uint8_t Iso15693 = 0x30;      // values: first block, last block
} // namespace vhl_kind

} // namespace kox::sim
