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
        return card_name::kMifare1k;
    case 0x18:
        return card_name::kMifare4k;
    case 0x00:
        return card_name::kUltralight;
    case 0x09:
        return card_name::kMifareMini;
    default:
        return card_name::kUnknown;
    }
}

std::vector<uint8_t> atr_for_storage_card(StorageStandard standard, uint16_t name) {
    const std::array<uint8_t, 15> historical = {
        0x80, 0x4F,          0x0C,         0xA0, 0x00, 0x00, 0x03, 0x06, uint8_t(standard),
        uint8_t(name >> 8), uint8_t(name), 0x00, 0x00, 0x00, 0x00};
    std::vector<uint8_t> atr = head(historical.size());
    atr.insert(atr.end(), historical.begin(), historical.end());
    return finish(std::move(atr));
}

std::vector<uint8_t> atr_for_storage_card(uint8_t sak) {
    return atr_for_storage_card(StorageStandard::Iso14443A, storage_card_name(sak));
}

std::vector<uint8_t> atr_for_type_b(std::span<const uint8_t, 4> app_data,
                                    std::span<const uint8_t, 3> protocol_info,
                                    uint8_t attrib_answer) {
    std::vector<uint8_t> atr = head(8);
    atr.insert(atr.end(), app_data.begin(), app_data.end());
    atr.insert(atr.end(), protocol_info.begin(), protocol_info.end());
    atr.push_back(attrib_answer & 0xF0); // MBLI; the CID nibble is not the card's
    return finish(std::move(atr));
}

} // namespace kox::ifd
