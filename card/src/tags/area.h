// The TLV area of a tag (Type 2 pages from page 4, Type 5 blocks after the
// capability container, the data blocks of MIFARE Classic NDEF sectors):
// bytes from offset 0, written in units (pages, blocks) that lie at
// multiples of `unit` counted from `base` bytes before the area's start.
// The NDEF message lives in its NDEF TLV; reading and writing it is the
// same for every such tag.
#pragma once

#include "kox_card.h"

#include <cstddef>
#include <cstdint>

namespace kox::card {

class TlvArea {
  public:
    virtual ~TlvArea() = default;
    size_t size = 0; // bytes of the area
    size_t unit = 4; // bytes a write covers
    size_t base = 0; // bytes of the first unit that lie before the area
    bool writable = true;

    // Reads area bytes [offset, offset + len).
    virtual kox_errcode read(size_t offset, uint8_t *out, size_t len) = 0;
    // Writes the area bytes [offset, offset + len) of one unit (clipped to
    // the area), whatever lies around them in the unit keeping its value.
    virtual kox_errcode write(size_t offset, const uint8_t *data, size_t len) = 0;
};

kox_errcode area_read_ndef(TlvArea &area, uint8_t *msg, size_t size, size_t *len);
kox_errcode area_capacity(TlvArea &area, size_t *capacity);
// Refuses a message that does not fit before writing anything; writes the
// TLV's length as 0 first and the real length last.
kox_errcode area_write_ndef(TlvArea &area, const uint8_t *msg, size_t len);

} // namespace kox::card
