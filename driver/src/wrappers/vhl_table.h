// The VHL commands of the legacy interface: code and timeout rule.
#pragma once

#include "wrappers/legacy_command.h"

namespace kox_drv::vhl {

inline constexpr uint16_t Select = 0x0100, GetSnr = 0x0101, Read = 0x0102, Write = 0x0103,
                          IsSelected = 0x0104, GetLegacyATR = 0x0105, ExchangeAPDU = 0x0106,
                          Setup = 0x0107, SetupMifare = 0x0108;

inline constexpr std::array<CommandRow, 9> kRows{{
    {Select, 3000, 0},
    {GetSnr, 100, 0},
    {Read, 3000, 20},  // (length + 150) * 20
    {Write, 3005, 20}, // length * 20 + 3005
    {IsSelected, 3000, 0},
    {GetLegacyATR, 50, 0},
    {ExchangeAPDU, 950, 1}, // + length * 20 + capacity
    {Setup, 500, 20},       // (payload length + 25) * 20
    {SetupMifare, 100, 0},  // also carries the LEGIC setup
}};
static_assert(rows_sorted(kRows));

consteval const CommandRow &row(uint16_t code) {
    return row_of(kRows, code);
}

} // namespace kox_drv::vhl
