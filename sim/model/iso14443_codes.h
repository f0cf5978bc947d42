// Status bytes of the ISO 14443 and MIFARE command groups of the simulated
// reader (their commands are named by the command table, as in codes.h).
#pragma once

#include <cstdint>

namespace kox::sim {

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
