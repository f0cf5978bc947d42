// Command codes and status bytes of the ISO 14443 and MIFARE command groups
// of the simulated reader.
#pragma once

#include <cstdint>

namespace kox::sim {

namespace cmd {
// The high byte is the command group and the low byte the command within it: 0x1006 is command
// 0x06 of group 0x10.
inline constexpr uint16_t MifRequest = 0x1001;
inline constexpr uint16_t MifAnticoll = 0x1002;
inline constexpr uint16_t MifSelect = 0x1003;
inline constexpr uint16_t MifAuthUser = 0x1005;
inline constexpr uint16_t MifRead = 0x1006;
inline constexpr uint16_t MifWrite = 0x1007;

// Low bytes 0x20 to 0x22 are the raw-frame command and its pair of setting commands; type B uses
// the same low bytes in group 0x14.
inline constexpr uint16_t Iso14aRequestLegacy = 0x1302;
inline constexpr uint16_t Iso14aSelect = 0x1303;
inline constexpr uint16_t Iso14aHalt = 0x1304;
inline constexpr uint16_t Iso14aRequestAts = 0x1305;
inline constexpr uint16_t Iso14aPerformPps = 0x1306;
inline constexpr uint16_t Iso14aTransparentCmd = 0x1320;
inline constexpr uint16_t Iso14aSetTransparentSetting = 0x1321;
inline constexpr uint16_t Iso14aGetTransparentSetting = 0x1322;

// Other low bytes do not carry over from type A: 0x03 is Select there and Attrib here, though Halt
// is 0x04 in both.
inline constexpr uint16_t Iso14bRequest = 0x1402;
inline constexpr uint16_t Iso14bAttrib = 0x1403;
inline constexpr uint16_t Iso14bHalt = 0x1404;
inline constexpr uint16_t Iso14bTransparentCmd = 0x1420;
inline constexpr uint16_t Iso14bSetTransparentSetting = 0x1421;
inline constexpr uint16_t Iso14bGetTransparentSetting = 0x1422;

// One group for both card types: exchange and deselect act on the card active_layer4 finds.
inline constexpr uint16_t Iso14L4SetupApdu = 0x1600;
inline constexpr uint16_t Iso14L4ExchangeApdu = 0x1601;
inline constexpr uint16_t Iso14L4Deselect = 0x1602;
} // namespace cmd

namespace st {
// The value 0x01 means no tag in all four groups.
inline constexpr uint8_t MifErrNoTag = 0x01;
inline constexpr uint8_t MifErrAuth = 0x04;
inline constexpr uint8_t MifErrNotauth = 0x0A;
inline constexpr uint8_t MifErrBitcount = 0x0B;
inline constexpr uint8_t MifErrBytecount = 0x0C;
inline constexpr uint8_t MifErrWrite = 0x0F;
inline constexpr uint8_t MifErrRead = 0x12;
inline constexpr uint8_t MifErrCmd = 0x17;

inline constexpr uint8_t Iso14aErrNoTag = 0x01;
inline constexpr uint8_t Iso14aErrCollision = 0x02;
inline constexpr uint8_t Iso14aErrFrame = 0x07;
// Answers RequestATS on a card without an ATS and PerformPPS for a rate the ATS does not offer.
inline constexpr uint8_t Iso14aErrCardNotSupported = 0x22;

inline constexpr uint8_t Iso14bErrNoTag = 0x01;
inline constexpr uint8_t Iso14bErrCollision = 0x02;
inline constexpr uint8_t Iso14bErrFrame = 0x07;
inline constexpr uint8_t Iso14bErrCardNotSupported = 0x22;

// Also returned when the active card has no application to take the APDU.
inline constexpr uint8_t Iso14L4ErrNoTag = 0x01;
inline constexpr uint8_t Iso14L4ErrCmd = 0x23;
} // namespace st

} // namespace kox::sim
