// The ISO 15693 commands of the legacy interface: group 0x20 (the command
// catalogue lists the same command numbers under group 0x21).
#pragma once

#include "wrappers/legacy_command.h"

namespace kox_drv::iso15 {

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

// Each row holds code, base and increment in ms. Ten bytes of transparent data give 505 + 10 * 20
// = 705 ms.
inline constexpr std::array<CommandRow, 20> kRows{{
    {SetParam, 50, 0},
    {GetParam, 50, 0},
    {GetUIDList, 500, 160}, // capacity * 160 + 500
    {SetMode, 50, 0},
    {StayQuiet, 50, 0},
    {ReadBlock, 568, 8},  // n * 8 + 568
    {WriteBlock, 560, 1}, // (n + 1) * block size + 560
    {LockBlock, 50, 0},
    {ResetToReady, 50, 0},
    {WriteAFI, 50, 0},
    {LockAFI, 50, 0},
    {WriteDSFID, 50, 0},
    {LockDSFID, 50, 0},
    {GetSystemInformation, 50, 0},
    {GetSecurityStatus, 501, 20}, // n * 20 + 501
    {CustomCommand, 506, 20},     // length * 20 + 506
    {TransparentCmd, 505, 20},    // length * 20 + 505
    {MydAuthenticate, 100, 0},
    {MydRead, 50, 0},
    {MydWrite, 50, 0},
}};
// A repeated or misplaced code stops the build, so a new row must go in at its sorted position.
static_assert(rows_sorted(kRows));

// The reference points into kRows and stays valid. Callers that name their own variable row must
// qualify this call, because the variable hides it.
consteval const CommandRow &row(uint16_t code) {
    return row_of(kRows, code);
}

using kox::drv::flag_bit;

} // namespace kox_drv::iso15
