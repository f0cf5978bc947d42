// How the VHL commands see a card: the card-type bits VHL.Select matches,
// the part of its memory VHL.Read and VHL.Write reach (as the last VHL setup
// for its kind says), and its ATR.
#pragma once

#include "model/handlers.h"
#include "model/state.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim {

uint16_t vhl_type_bits(const Card &card);

// Bytes [begin, end) of the card's memory; status VHL.ErrAuth when the
// setup does not open the card.
struct VhlWindow {
    size_t begin = 0;
    size_t end = 0;
    uint8_t status = 0;
};
VhlWindow vhl_window(const ReaderState &state, const Card &card);
// Whether the setup's key opens bytes [begin, end) of the card: VHL.ErrAuth
// for a MIFARE Classic sector whose key A differs from the key of the last
// MIFARE setup (VHL.Setup kind 0x10 or VHL.SetupMifare mode 2; without one
// the transport key FF..FF).
uint8_t vhl_authorize(const ReaderState &state, const Card &card, size_t begin, size_t end);
// The response APDU of the card's ISO 14443-4 application; none when the
// card has no application.
std::optional<std::vector<uint8_t>> vhl_apdu(Card &card, std::span<const uint8_t> apdu);

// The card's own ATR, or one built the way PC/SC builds it: from the
// historical bytes of the ATS (ISO 14443-4 A), from the ATQB (type B), or
// for a storage card (standard byte 0x0B for ISO 15693 labels, 0x03 for
// ISO 14443 A, card name 00 01 for MIFARE Classic 1K).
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
