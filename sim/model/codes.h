// Status bytes and settings of the simulated reader. Its commands are named
// by the command table (kox_lib/catalog/command_table.h): row_named("Sys.GetInfo")
// for a registration, code_named("Sys.GetInfo") for a code.
#pragma once

#include <cstdint>

namespace kox::sim {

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
inline constexpr uint8_t VhlErrAuth = 0x05;
inline constexpr uint8_t VhlErrRead = 0x06;
inline constexpr uint8_t VhlErrWrite = 0x07;
inline constexpr uint8_t VhlErrInvalidCardType = 0x09;
inline constexpr uint8_t VhlErrFormat = 0x0B;

inline constexpr uint8_t ArErrNoMessage = 0x01;

inline constexpr uint8_t Iso15ErrNoTag = 0x01;
inline constexpr uint8_t Iso15ErrCollision = 0x02;
inline constexpr uint8_t Iso15ErrCmd = 0x20; // unknown command or wrong parameters
inline constexpr uint8_t Iso15ErrParamNotSupported = 0x23;
inline constexpr uint8_t Iso15ErrMem = 0x24; // out of range, locked, or not authenticated
inline constexpr uint8_t Iso15ErrLabelBlocksize = 0x25;
} // namespace st

// VHL.Select card-type bits of the simulated card kinds.
namespace vhl_type {
inline constexpr uint16_t Iso14443A = 0x0001;
inline constexpr uint16_t Iso14443B = 0x0002;
inline constexpr uint16_t Mifare = 0x0004;
inline constexpr uint16_t Iso15693 = 0x0010;
} // namespace vhl_type

// Where system commands keep settings in the configuration store.
namespace cfg {
inline constexpr uint16_t DeviceKey = 0x0001;
inline constexpr uint8_t HostProtocolId = 0x01; // Sys.SelectProtocol
inline constexpr uint8_t LoadedBlockId = 0x02;  // block byte of the last Sys.CfgLoadBlock
} // namespace cfg

} // namespace kox::sim
