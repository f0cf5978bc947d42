// The NDEF mappings of each tag type: read, capacity, write, format.
#pragma once

#include "kox_card.h"

#include <cstddef>
#include <cstdint>

namespace kox::card {

struct Tag {
    kox_protocol *stack;
    const kox_card_info &card;
};

struct TagMapping {
    kox_errcode (*read)(Tag &, uint8_t *msg, size_t size, size_t *len);
    kox_errcode (*capacity)(Tag &, size_t *capacity);
    kox_errcode (*write)(Tag &, const uint8_t *msg, size_t len);
    kox_errcode (*format)(Tag &);
};

extern const TagMapping kType2;  // Ultralight, NTAG21x
extern const TagMapping kType4;  // ISO 14443-4 NDEF application
extern const TagMapping kType5;  // ISO 15693 labels
extern const TagMapping kMifare; // MIFARE Classic with a MIFARE application directory

} // namespace kox::card
