// The system commands of the legacy interface (their rows, with the timeout
// rules, are in the command table).
#pragma once

#include "wrappers/legacy_command.h"

namespace kox::drv::sys {

// The high byte of these codes is 0, so they are all sent as group 0.
inline constexpr uint16_t GetBufferSize = 0x0000, HFReset = 0x0001, Reset = 0x0003,
                          GetInfo = 0x0004, GetBootStatus = 0x0005, GetPort = 0x0006,
                          SetPort = 0x0007, CfgGetValue = 0x0008, CfgSetValue = 0x0009,
                          CfgDelValues = 0x000A, CfgGetKeyList = 0x000B, CfgGetValueList = 0x000C,
                          CfgWriteTlvSector = 0x000D, ConfigPort = 0x000E, PowerDown = 0x0011,
                          SelectProtocol = 0x0012, CfgLoadBlock = 0x0016;

using kox::drv::row;
} // namespace kox::drv::sys
