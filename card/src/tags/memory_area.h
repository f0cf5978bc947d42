// A TLV area in the plain memory of a card (kox_card_read_memory and
// kox_card_write_memory), `start` bytes from the memory's beginning.
#pragma once

#include "tags/area.h"
#include "tags/tags.h"

namespace kox::card {

class MemoryArea : public TlvArea {
  public:
    explicit MemoryArea(Tag &t) : stack_(t.stack), card_(t.card) {}
    // The area begins at memory byte `start`; writes go by `unit_size` bytes.
    void place(size_t start, size_t unit_size) {
        start_ = start;
        unit = unit_size;
        base = start % unit_size;
    }
    kox_errcode read(size_t offset, uint8_t *out, size_t len) override {
        return kox_card_read_memory(stack_, &card_, start_ + offset, out, len);
    }
    kox_errcode write(size_t offset, const uint8_t *data, size_t len) override {
        return kox_card_write_memory(stack_, &card_, start_ + offset, data, len);
    }

  private:
    kox_protocol *stack_;
    const kox_card_info &card_;
    size_t start_ = 0;
};

} // namespace kox::card
