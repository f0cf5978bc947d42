/*
 * Builds the ATR in one pattern: a head that states the number of historical bytes, those bytes,
 * and a check byte over what came before. The public builders differ in where the historical bytes
 * come from: the ATS, the card name or the type B activation data. The count given to head() must
 * match the bytes appended.
 */
#include "atr.h"

#include "contactless_atr.h"

#include <algorithm>

namespace kox::ifd {
namespace {

// The fixed head of every contactless ATR, for `historical_count` (at most
// 15) historical bytes.
std::vector<uint8_t> head(size_t historical_count) {
    const auto bytes = contactless_atr::head(historical_count);
    return {bytes.begin(), bytes.end()};
}

std::vector<uint8_t> finish(std::vector<uint8_t> atr) {
    atr.push_back(contactless_atr::check_byte(atr));
    return atr;
}

} // namespace

// Example: 06 75 77 81 02 80 has TL 6 and T0 0x75 with bits 4, 5 and 6 set, so pos is 5 and the
// one historical byte is 80. A lone TL of 01 is valid and has none.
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
    // Cut before head() is called, so that 20 bytes give a head and a body that both say 15.
    const size_t count = std::min(historical.size(), contactless_atr::kMaxHistoricalBytes);
    std::vector<uint8_t> atr = head(count);
    atr.insert(atr.end(), historical.begin(), historical.begin() + long(count));
    return finish(std::move(atr));
}

// SAK 0x88 counts as 0x08, a Classic 1K. SAK 0x00 gives kUltralight and not kUltralightC; a caller
// that can tell them apart passes the name itself.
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
    const auto historical = contactless_atr::storage_card_historical(uint8_t(standard), name);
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
    // 4 application bytes, 3 protocol bytes and the MBLI byte make the 8.
    std::vector<uint8_t> atr = head(8);
    atr.insert(atr.end(), app_data.begin(), app_data.end());
    atr.insert(atr.end(), protocol_info.begin(), protocol_info.end());
    atr.push_back(attrib_answer & 0xF0); // MBLI; the CID nibble is not the card's
    return finish(std::move(atr));
}

} // namespace kox::ifd
