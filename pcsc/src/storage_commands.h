// The pseudo-APDUs of class FF run on the powered card: GET DATA, LOAD KEYS,
// the MIFARE Classic authentications, READ BINARY and UPDATE BINARY on
// MIFARE Classic, Ultralight/NTAG and ISO/IEC 15693 memory.
#pragma once

#include "contactless_card.h"
#include "key_slots.h"

#include <span>
#include <vector>

namespace kox::ifd {

// Runs one class FF APDU. KOX_OK with the answer (data and status word) in
// `answer`; another status when the exchange with the reader failed or the
// card left (`answer` then untouched): the caller tells PC/SC.
kox_errcode run_pseudo_apdu(CardCommands &commands, ContactlessCard &card, KeySlots &keys,
                            std::span<const uint8_t> apdu, std::vector<uint8_t> &answer);

} // namespace kox::ifd
