// Command codes and status bytes the simulated reader speaks.
#pragma once

#include <cstdint>

namespace kox::sim {

// Command codes: high byte the command group, low byte the command.
namespace cmd {
inline constexpr uint16_t SysGetBufferSize = 0x0000;
inline constexpr uint16_t SysHFReset = 0x0001;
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
inline constexpr uint16_t SysCfgWriteTlvSector = 0x000D;
inline constexpr uint16_t SysConfigPort = 0x000E;
inline constexpr uint16_t SysPowerDown = 0x0011;
inline constexpr uint16_t SysSelectProtocol = 0x0012;
inline constexpr uint16_t SysCfgLoadBlock = 0x0016;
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
inline constexpr uint16_t VhlGetLegacyATR = 0x0105;
inline constexpr uint16_t VhlExchangeAPDU = 0x0106;
inline constexpr uint16_t VhlSetup = 0x0107;
inline constexpr uint16_t VhlSetupMifare = 0x0108;
inline constexpr uint16_t VhlSetupLegic = 0x0109;
// ISO 15693 label commands of the legacy group 0x20 (the same command
// numbers as the catalogue's group 0x21).
inline constexpr uint16_t Iso15SetParam = 0x2000;
inline constexpr uint16_t Iso15GetParam = 0x2001;
inline constexpr uint16_t Iso15GetUIDList = 0x2002;
inline constexpr uint16_t Iso15SetMode = 0x2003;
inline constexpr uint16_t Iso15StayQuiet = 0x2004;
inline constexpr uint16_t Iso15ReadBlock = 0x2005;
inline constexpr uint16_t Iso15WriteBlock = 0x2006;
inline constexpr uint16_t Iso15LockBlock = 0x2007;
inline constexpr uint16_t Iso15ResetToReady = 0x2008;
inline constexpr uint16_t Iso15WriteAFI = 0x2009;
inline constexpr uint16_t Iso15LockAFI = 0x200A;
inline constexpr uint16_t Iso15WriteDSFID = 0x200B;
inline constexpr uint16_t Iso15LockDSFID = 0x200C;
inline constexpr uint16_t Iso15GetSystemInformation = 0x200D;
inline constexpr uint16_t Iso15GetSecurityStatus = 0x200E;
inline constexpr uint16_t Iso15CustomCommand = 0x200F;
inline constexpr uint16_t Iso15TransparentCmd = 0x2020;
inline constexpr uint16_t Iso15MydAuthenticate = 0x2028;
inline constexpr uint16_t Iso15MydRead = 0x2029;
inline constexpr uint16_t Iso15MydWrite = 0x202A;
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
