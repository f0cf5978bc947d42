// The volatile key slots of LOAD KEYS: MIFARE keys held by one reader for
// later authentications, never written anywhere, wiped when the reader
// closes (and when a slot is loaded again).
#pragma once

#include "pseudo_apdu.h"

#include <array>
#include <cstdint>
#include <span>

namespace kox::ifd {

using MifareKey = std::array<uint8_t, kMifareKeySize>;

class KeySlots {
  public:
    KeySlots() = default;
    ~KeySlots() { wipe(); }
    KeySlots(const KeySlots &) = delete;
    KeySlots &operator=(const KeySlots &) = delete;

    // False for a slot out of range or a key of the wrong size.
    bool load(uint8_t slot, std::span<const uint8_t> key);
    // The key of a loaded slot, or null (empty slot, out of range).
    const MifareKey *find(uint8_t slot) const;
    void wipe();

  private:
    std::array<MifareKey, kKeySlots> keys_{};
    std::array<bool, kKeySlots> loaded_{};
};

} // namespace kox::ifd
