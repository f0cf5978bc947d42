// The system commands of the legacy interface: code and timeout rule.
#pragma once

#include "wrappers/legacy_command.h"

namespace kox_drv::sys {

// The high byte of these codes is 0, so they are all sent as group 0.
inline constexpr uint16_t GetBufferSize = 0x0000, HFReset = 0x0001, Reset = 0x0003,
                          GetInfo = 0x0004, GetBootStatus = 0x0005, GetPort = 0x0006,
                          SetPort = 0x0007, CfgGetValue = 0x0008, CfgSetValue = 0x0009,
                          CfgDelValues = 0x000A, CfgGetKeyList = 0x000B, CfgGetValueList = 0x000C,
                          CfgWriteTlvSector = 0x000D, ConfigPort = 0x000E, PowerDown = 0x0011,
                          SelectProtocol = 0x0012, CfgLoadBlock = 0x0016;

// Comments of the form (x + 25) * 20 are the row's base and increment rearranged: a length of 10
// gives 35 * 20 = 700, the same as 500 + 20 * 10.
inline constexpr std::array<CommandRow, 17> kRows{{
    {GetBufferSize, 50, 0},
    {HFReset, 50, 1}, // + off time
    {Reset, 50, 0},
    {GetInfo, 100, 0},
    {GetBootStatus, 50, 0},
    {GetPort, 50, 0},
    {SetPort, 50, 0},
    {CfgGetValue, 500, 20}, // (capacity + 25) * 20
    {CfgSetValue, 500, 20}, // (length + 25) * 20
    {CfgDelValues, 500, 0},
    {CfgGetKeyList, 500, 40},   // capacity * 40 + 500
    {CfgGetValueList, 500, 20}, // (capacity + 25) * 20
    {CfgWriteTlvSector, 500, 20},
    {ConfigPort, 50, 0},
    {PowerDown, 50, 0},
    {SelectProtocol, 50, 0},
    {CfgLoadBlock, 4000, 0},
}};
// The order is by code and not by subject, which is why ConfigPort stands after the Cfg rows.
static_assert(rows_sorted(kRows));

// Runs at compile time only, so the code must be a constant that has a row.
consteval const CommandRow &row(uint16_t code) {
    return row_of(kRows, code);
}

} // namespace kox_drv::sys
