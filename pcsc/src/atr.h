// Answer-to-reset texts for contactless cards, the way PC/SC builds them:
// the card itself has no ATR, so the reader makes one up from what the card
// announced during activation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kox::ifd {

// Longest ATR pcscd accepts (MAX_ATR_SIZE).
inline constexpr size_t kMaxAtrLen = 33;
// An ATR holds at most 15 historical bytes (the low nibble of T0).
inline constexpr size_t kMaxHistoricalBytes = 15;

// The historical bytes of an ISO/IEC 14443-4 ATS (TL, T0, TA1, TB1, TC1,
// historical bytes). Empty when the ATS has none; nullopt when the ATS is
// malformed (TL disagreeing with its length, interface bytes missing).
std::optional<std::vector<uint8_t>> ats_historical_bytes(std::span<const uint8_t> ats);

// ATR of an ISO/IEC 14443-4 card: 3B 8n 80 01, the historical bytes (at most
// 15; more are cut), and the check byte TCK.
std::vector<uint8_t> atr_for_iso14443_4(std::span<const uint8_t> historical);

// ATR of a storage card (no ISO/IEC 14443-4): 3B 8F 80 01 80 4F 0C, the
// registered application provider A0 00 00 03 06, standard 03 (ISO 14443 A
// part 3), the two-byte card name derived from the SAK, four RFU bytes, TCK.
std::vector<uint8_t> atr_for_storage_card(uint8_t sak);

// Card name of a storage card in the PC/SC registry, from its SAK
// (0x0001 MIFARE Classic 1K, 0x0002 4K, 0x0003 Ultralight, 0x0026 Mini;
// 0x0000 when the SAK says nothing known).
uint16_t storage_card_name(uint8_t sak);

} // namespace kox::ifd
