#include "model/cards/atr.h"

#include <algorithm>

namespace kox::sim {
namespace {

uint8_t xor_of(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) x ^= b;
    return x;
}

} // namespace

std::vector<uint8_t> atr_with(std::span<const uint8_t> historical) {
    std::vector<uint8_t> atr{0x3B, uint8_t(0x80 | (historical.size() & 0x0F)), 0x80, 0x01};
    for (size_t i = 0; i < (historical.size() & 0x0F); ++i) atr.push_back(historical[i]);
    atr.push_back(xor_of(std::span(atr).subspan(1)));
    return atr;
}

std::vector<uint8_t> storage_atr(uint8_t standard, uint8_t name_hi, uint8_t name_lo) {
    const std::vector<uint8_t> historical{0x80,     0x4F,    0x0C,    0xA0, 0x00, 0x00, 0x03, 0x06,
                                          standard, name_hi, name_lo, 0x00, 0x00, 0x00, 0x00};
    return atr_with(historical);
}

std::span<const uint8_t> ats_historical(std::span<const uint8_t> ats) {
    if (ats.size() < 2) return {};
    size_t skip = 2 + ((ats[1] >> 4) & 1) + ((ats[1] >> 5) & 1) + ((ats[1] >> 6) & 1);
    size_t end = std::min<size_t>(ats[0], ats.size());
    return skip < end ? ats.subspan(skip, end - skip) : std::span<const uint8_t>();
}

} // namespace kox::sim
