// The MIFARE application directory (MAD1) in blocks 1 and 2 of sector 0:
// CRC, info byte, then one 2-byte application id per sector 1..15 (the
// NDEF id 03E1 is stored 03 E1, its function cluster E1 second). The general purpose byte
// of sector 0's trailer (C1) says a MAD1 is there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kox::card {

inline constexpr uint16_t kNdefAid = 0x03E1;
inline constexpr uint8_t kMadKeyA[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
inline constexpr uint8_t kNdefKeyA[6] = {0xD3, 0xF7, 0xD3, 0xF7, 0xD3, 0xF7};
inline constexpr uint8_t kTransportKey[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// The 32 bytes of blocks 1 and 2.
using MadBlocks = std::array<uint8_t, 32>;

// CRC-8 of the MAD (polynomial 0x1D, preset 0xC7) over the info byte and the ids.
uint8_t mad_crc(const MadBlocks &mad);
// The application id of `sector` (1..15).
uint16_t mad_aid(const MadBlocks &mad, unsigned sector);
// A MAD giving sectors 1..`sectors`-1 to NDEF, with its CRC.
MadBlocks mad_for_ndef(unsigned sectors);

} // namespace kox::card
