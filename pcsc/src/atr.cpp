#include "atr.h"

#include <algorithm>
#include <array>

namespace kox::ifd {
namespace {

// XOR of every byte after TS.
uint8_t check_byte(std::span<const uint8_t> atr_without_ts) {
    uint8_t tck = 0;
    for (uint8_t b : atr_without_ts) tck ^= b;
    return tck;
}

// T0 (low nibble: K historical bytes, bit 7: TD1 follows), TD1 (T=0, TD2
// follows), TD2 (T=1): the fixed head of every contactless ATR.
std::vector<uint8_t> head(size_t historical_count) {
    return {0x3B, uint8_t(0x80 | historical_count), 0x80, 0x01};
}

std::vector<uint8_t> finish(std::vector<uint8_t> atr) {
    atr.push_back(check_byte(std::span(atr).subspan(1)));
    return atr;
}

} // namespace

std::optional<std::vector<uint8_t>> ats_historical_bytes(std::span<const uint8_t> ats) {
    if (ats.empty() || ats[0] != ats.size() || ats[0] == 0) return std::nullopt;
    if (ats.size() == 1) return std::vector<uint8_t>{};
    const uint8_t t0 = ats[1];
    // TA1, TB1 and TC1 are announced by bits 4, 5 and 6 of T0.
    size_t pos = 2 + size_t((t0 >> 4) & 1) + size_t((t0 >> 5) & 1) + size_t((t0 >> 6) & 1);
    if (pos > ats.size()) return std::nullopt;
    return std::vector<uint8_t>(ats.begin() + long(pos), ats.end());
}

std::vector<uint8_t> atr_for_iso14443_4(std::span<const uint8_t> historical) {
    const size_t count = std::min(historical.size(), kMaxHistoricalBytes);
    std::vector<uint8_t> atr = head(count);
    atr.insert(atr.end(), historical.begin(), historical.begin() + long(count));
    return finish(std::move(atr));
}

uint16_t storage_card_name(uint8_t sak) {
    switch (sak & 0x7F) { // bit 7 only tells of a further SAK byte
    case 0x08:
        return 0x0001;
    case 0x18:
        return 0x0002;
    case 0x00:
        return 0x0003;
    case 0x09:
        return 0x0026;
    default:
        return 0x0000;
    }
}

std::vector<uint8_t> atr_for_storage_card(uint8_t sak) {
    const uint16_t name = storage_card_name(sak);
    const std::array<uint8_t, 15> historical = {0x80,          0x4F, 0x0C, 0xA0, 0x00,
                                                0x00,          0x03, 0x06, 0x03, uint8_t(name >> 8),
                                                uint8_t(name), 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> atr = head(historical.size());
    atr.insert(atr.end(), historical.begin(), historical.end());
    return finish(std::move(atr));
}

} // namespace kox::ifd
