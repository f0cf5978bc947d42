// ATRs built the way PC/SC builds them for contactless cards: from
// historical bytes (ISO 14443-4 cards), or for a storage card from its
// standard and card name.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kox::sim {

// 3B, T0 = 0x80 + number of historical bytes, TD1 80, TD2 01, the
// historical bytes and the check byte. Beyond 15 historical bytes, which T0
// cannot count, the first 15 are kept (as the PC/SC handler does).
std::vector<uint8_t> atr_with(std::span<const uint8_t> historical);
// A storage card: standard byte (0x03 ISO 14443 A, 0x0B ISO 15693) and card
// name (00 01 MIFARE Classic 1K, 00 00 unnamed).
std::vector<uint8_t> storage_atr(uint8_t standard, uint8_t name_hi, uint8_t name_lo);
// The historical bytes of an ATS: what follows TL, T0 and the interface
// bytes T0 announces.
std::span<const uint8_t> ats_historical(std::span<const uint8_t> ats);

} // namespace kox::sim
