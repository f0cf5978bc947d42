// The answer to reset of a contactless card as a PC/SC reader makes it up
// (the card itself has none): a fixed head, historical bytes from what the
// card announced during activation, and the check byte. The simulator and
// the PC/SC handler are separate programs that both build such ATRs; this
// header is the one copy of the bytes they agree on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kox::contactless_atr {

// T0 counts the historical bytes in four bits: an ATR carries at most these.
inline constexpr size_t kMaxHistoricalBytes = 15;

// TS 3B (direct convention), T0 (bit 7: TD1 follows; low nibble: the number
// of historical bytes, at most 15), TD1 80 (T=0, TD2 follows), TD2 01 (T=1).
constexpr std::array<uint8_t, 4> head(size_t historical_count) {
    return {0x3B, uint8_t(0x80 | (historical_count & 0x0F)), 0x80, 0x01};
}

// The check byte TCK of `atr`, an ATR up to its check byte: the XOR of every
// byte after TS.
constexpr uint8_t check_byte(std::span<const uint8_t> atr) {
    uint8_t tck = 0;
    for (size_t i = 1; i < atr.size(); ++i) tck ^= atr[i];
    return tck;
}

// The historical bytes of a storage card (no ISO/IEC 14443-4): 80 4F 0C, the
// registered application provider A0 00 00 03 06, the standard byte SS, the
// two-byte card name of the PC/SC registry, four RFU bytes.
constexpr std::array<uint8_t, 15> storage_card_historical(uint8_t standard, uint16_t name) {
    // clang-format off
    return {0x80, 0x4F, 0x0C,                            // category, application identifier: tag, length
            0xA0, 0x00, 0x00, 0x03, 0x06,                // registered application provider
            standard, uint8_t(name >> 8), uint8_t(name), // standard, card name
            0x00, 0x00, 0x00, 0x00};
    // clang-format on
}

// A MIFARE Classic 1K (ISO 14443 A, card name 00 01) is known by its ATR
// 3B 8F 80 01 80 4F 0C A0 00 00 03 06 03 00 01 00 00 00 00 6A.
static_assert([] {
    std::array<uint8_t, 19> atr{};
    const auto h = head(15);
    const auto historical = storage_card_historical(0x03, 0x0001);
    for (size_t i = 0; i < h.size(); ++i) atr[i] = h[i];
    for (size_t i = 0; i < historical.size(); ++i) atr[h.size() + i] = historical[i];
    return atr[1] == 0x8F && check_byte(atr) == 0x6A;
}());

} // namespace kox::contactless_atr
