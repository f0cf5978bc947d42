/*
 * Builds contactless ATRs as fresh vectors, whereas ats_historical returns a view into the
 * caller's ATS, so that buffer must outlive the result.
 */
#include "model/cards/atr.h"

#include "contactless_atr.h"

#include <algorithm>

namespace kox::sim {

std::vector<uint8_t> atr_with(std::span<const uint8_t> historical) {
    const auto kept =
        historical.first(std::min(historical.size(), contactless_atr::kMaxHistoricalBytes));
    const auto head = contactless_atr::head(kept.size());
    std::vector<uint8_t> atr(head.begin(), head.end());
    for (uint8_t byte : kept) atr.push_back(byte);
    // Computed over the bytes gathered so far, so it has to be appended last.
    atr.push_back(contactless_atr::check_byte(atr));
    return atr;
}

std::vector<uint8_t> storage_atr(uint8_t standard, uint8_t name_hi, uint8_t name_lo) {
    return atr_with(
        contactless_atr::storage_card_historical(standard, uint16_t(name_hi << 8 | name_lo)));
}

std::span<const uint8_t> ats_historical(std::span<const uint8_t> ats) {
    if (ats.size() < 2) return {};
    // T0 0x78 sets bits 4, 5 and 6: skip is 5, and TL 0x0A leaves bytes 5..9.
    size_t skip = 2 + ((ats[1] >> 4) & 1) + ((ats[1] >> 5) & 1) + ((ats[1] >> 6) & 1);
    size_t end = std::min<size_t>(ats[0], ats.size());
    return skip < end ? ats.subspan(skip, end - skip) : std::span<const uint8_t>();
}

} // namespace kox::sim
