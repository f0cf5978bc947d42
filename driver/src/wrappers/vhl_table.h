// The VHL commands of the legacy interface (their rows, with the timeout
// rules, are in the command table).
#pragma once

#include "wrappers/legacy_command.h"

namespace kox::drv::vhl {

inline constexpr uint16_t Select = 0x0100, GetSnr = 0x0101, Read = 0x0102, Write = 0x0103,
                          IsSelected = 0x0104, GetLegacyATR = 0x0105, ExchangeAPDU = 0x0106,
                          Setup = 0x0107, SetupMifare = 0x0108;

using kox::drv::row;
} // namespace kox::drv::vhl
