// The reader commands libkox_card sends: code and command timeout, one row
// each, as the legacy driver's wrappers send them. Timeouts that grow with
// the request are worked out by the caller from the row's base.
#pragma once

#include "kox_card.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kox::card {

struct Command {
    uint16_t code;
    uint32_t timeout; // ms
};

namespace cmd {
inline constexpr Command MifAuthUser{0x1005, 100};
inline constexpr Command MifRead{0x1006, 100};
inline constexpr Command MifWrite{0x1007, 100};
inline constexpr Command Iso14aRequest{0x1302, 50}; // Iso14a.RequestLegacy
inline constexpr Command Iso14aSelect{0x1303, 50};
inline constexpr Command Iso14aHalt{0x1304, 50};
inline constexpr Command Iso14aRequestAts{0x1305, 50};
inline constexpr Command Iso14aTransparent{0x1320, 500}; // + the frame's own timeout
inline constexpr Command Iso14bRequest{0x1402, 20};      // x (slot code + 25)
inline constexpr Command Iso14bAttrib{0x1403, 50};
inline constexpr Command Iso14bHalt{0x1404, 50};
inline constexpr Command Iso14L4ExchangeApdu{0x1601, 950}; // + 20 per APDU byte
inline constexpr Command Iso14L4Deselect{0x1602, 50};
inline constexpr Command Iso15GetUidList{0x2002, 500}; // + 160 per label asked for
inline constexpr Command Iso15SetMode{0x2003, 50};
inline constexpr Command Iso15StayQuiet{0x2004, 50};
inline constexpr Command Iso15ReadBlock{0x2005, 568};  // + 8 per further block
inline constexpr Command Iso15WriteBlock{0x2006, 560}; // + each data byte
inline constexpr Command Iso15ResetToReady{0x2008, 50};
inline constexpr Command Iso15GetSystemInformation{0x200D, 50};
} // namespace cmd

// Runs one command with `timeout` (0: the row's); the answer goes to
// resp[0..size), *len bytes (len may be null: then exactly `size` bytes).
// A reader's "no tag" status becomes KOX_CARD_ERR_NO_CARD.
kox_errcode exec(kox_protocol *stack, Command c, std::span<const uint8_t> params, uint8_t *resp,
                 size_t size, size_t *len, uint32_t timeout = 0);

// The reader status byte of a device status of `c`'s group; -1 for others.
int device_status_of(kox_errcode rc, Command c);

} // namespace kox::card
