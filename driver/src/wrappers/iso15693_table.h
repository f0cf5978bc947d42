// The ISO 15693 commands of the legacy interface: group 0x20 (the command
// catalogue lists the same command numbers under group 0x21).
#pragma once

#include "wrappers/legacy_command.h"

namespace kox::drv::iso15 {

// The high byte is the group and the low byte the command: 0x2028 is sent as group 0x20, command
// 0x28.
inline constexpr uint16_t SetParam = 0x2000, GetParam = 0x2001, GetUIDList = 0x2002,
                          SetMode = 0x2003, StayQuiet = 0x2004, ReadBlock = 0x2005,
                          WriteBlock = 0x2006, LockBlock = 0x2007, ResetToReady = 0x2008,
                          WriteAFI = 0x2009, LockAFI = 0x200A, WriteDSFID = 0x200B,
                          LockDSFID = 0x200C, GetSystemInformation = 0x200D,
                          GetSecurityStatus = 0x200E, CustomCommand = 0x200F,
                          TransparentCmd = 0x2020, MydAuthenticate = 0x2028, MydRead = 0x2029,
                          MydWrite = 0x202A;

using kox::drv::row;

} // namespace kox::drv::iso15
