// What a card is, from what it answered when it was found.
#pragma once

#include "kox_card.h"

namespace kox::card {

// Type A from the SAK (NXP's table: 0x08 Classic 1K, 0x18 4K, 0x09 Mini,
// 0x00 Ultralight/NTAG, bit 0x20 layer 4); type B from the ATQB's protocol
// type (bit 0: ISO 14443-4); ISO 15693 labels are labels.
kox_card_kind infer_kind(const kox_card_info &c);

} // namespace kox::card
