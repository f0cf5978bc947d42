// Command codes and status bytes the simulated reader speaks.
#pragma once

#include <cstdint>

namespace kox::sim {

// Command codes: high byte the command group, low byte the command.
namespace cmd {
inline constexpr uint16_t SysGetBufferSize = 0x0000;
inline constexpr uint16_t SysReset = 0x0003;
inline constexpr uint16_t SysGetInfo = 0x0004;
inline constexpr uint16_t SysGetBootStatus = 0x0005;
inline constexpr uint16_t SysGetPort = 0x0006;
inline constexpr uint16_t SysSetPort = 0x0007;
inline constexpr uint16_t SysCfgGetValue = 0x0008;
inline constexpr uint16_t SysCfgSetValue = 0x0009;
inline constexpr uint16_t SysCfgDelValues = 0x000A;
inline constexpr uint16_t SysCfgGetKeyList = 0x000B;
inline constexpr uint16_t SysCfgGetValueList = 0x000C;
inline constexpr uint16_t VhlSelect = 0x0100;
inline constexpr uint16_t VhlGetSnr = 0x0101;
inline constexpr uint16_t VhlRead = 0x0102;
inline constexpr uint16_t VhlWrite = 0x0103;
inline constexpr uint16_t VhlIsSelected = 0x0104;
inline constexpr uint16_t FileOpenRead = 0x0300;
inline constexpr uint16_t FileOpenWrite = 0x0301;
inline constexpr uint16_t FileReadBlock = 0x0302;
inline constexpr uint16_t FileWriteBlock = 0x0303;
inline constexpr uint16_t FileClose = 0x0304;
inline constexpr uint16_t ArGetMessage = 0x0501;
// Code of a break frame on the wire.
inline constexpr uint16_t Break = 0xFFFF;
} // namespace cmd

// Status bytes. 0 is success; 0x40..0x42 mean the same in every group.
namespace st {
inline constexpr uint8_t Ok = 0x00;
inline constexpr uint8_t Intermediate = 0x40;
inline constexpr uint8_t Unsupported = 0x41;
inline constexpr uint8_t Denied = 0x42;

inline constexpr uint8_t SysErrCfgFull = 0x01;
inline constexpr uint8_t SysErrCfgAccess = 0x02;
inline constexpr uint8_t SysErrCfgNotFound = 0x03;
inline constexpr uint8_t SysErrInvalidCfgBlock = 0x04;

inline constexpr uint8_t VhlErrNoTag = 0x01;
inline constexpr uint8_t VhlErrCardNotSelected = 0x02;
inline constexpr uint8_t VhlErrRead = 0x06;
inline constexpr uint8_t VhlErrWrite = 0x07;
inline constexpr uint8_t VhlErrFormat = 0x0B;

inline constexpr uint8_t ArErrNoMessage = 0x01;
} // namespace st

} // namespace kox::sim
