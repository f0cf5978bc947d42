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

// The historical bytes of an ISO/IEC 14443-4 ATS (TL, T0, TA1, TB1, TC1,
// historical bytes). Empty when the ATS has none; nullopt when the ATS is
// malformed (TL disagreeing with its length, interface bytes missing).
std::optional<std::vector<uint8_t>> ats_historical_bytes(std::span<const uint8_t> ats);

// ATR of an ISO/IEC 14443-4 card: 3B 8n 80 01, the historical bytes (at most
// 15; more are cut), and the check byte TCK.
std::vector<uint8_t> atr_for_iso14443_4(std::span<const uint8_t> historical);

// ATR of an ISO/IEC 14443-4 type B card: 3B 88 80 01, the 4 application
// data bytes and the 3 protocol info bytes of the ATQB, the MBLI of the
// ATTRIB answer in the high nibble of one byte, TCK.
std::vector<uint8_t> atr_for_type_b(std::span<const uint8_t, 4> app_data,
                                    std::span<const uint8_t, 3> protocol_info, uint8_t attrib_answer);

// The standard byte SS of a storage card's ATR.
enum class StorageStandard : uint8_t {
    Iso14443A = 0x03, // ISO/IEC 14443 A part 3
    Iso14443B = 0x07, // ISO/IEC 14443 B part 3
    Iso15693 = 0x0B,  // ISO/IEC 15693 part 3
};

// Card names NN NN of the PC/SC registry that the handler gives.
namespace card_name {
inline constexpr uint16_t kUnknown = 0x0000;
inline constexpr uint16_t kMifare1k = 0x0001;
inline constexpr uint16_t kMifare4k = 0x0002;
inline constexpr uint16_t kUltralight = 0x0003; // also NTAG21x and Ultralight EV1
inline constexpr uint16_t kMifareMini = 0x0026;
inline constexpr uint16_t kUltralightC = 0x003A;
} // namespace card_name

// ATR of a storage card (no ISO/IEC 14443-4): 3B 8F 80 01 80 4F 0C, the
// registered application provider A0 00 00 03 06, the standard SS, the
// two-byte card name, four RFU bytes, TCK.
std::vector<uint8_t> atr_for_storage_card(StorageStandard standard, uint16_t name);
// The same for a type A card named by its SAK.
std::vector<uint8_t> atr_for_storage_card(uint8_t sak);

// Card name of a storage card in the PC/SC registry, from its SAK
// (0x0001 MIFARE Classic 1K, 0x0002 4K, 0x0003 Ultralight, 0x0026 Mini;
// 0x0000 when the SAK says nothing known).
uint16_t storage_card_name(uint8_t sak);

} // namespace kox::ifd
