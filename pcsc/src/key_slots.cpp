#include "key_slots.h"

#include <algorithm>
#include <cstring>

namespace kox::ifd {

bool KeySlots::load(uint8_t slot, std::span<const uint8_t> key) {
    if (slot >= kKeySlots || key.size() != kMifareKeySize) return false;
    explicit_bzero(keys_[slot].data(), keys_[slot].size());
    std::copy(key.begin(), key.end(), keys_[slot].begin());
    loaded_[slot] = true;
    return true;
}

const MifareKey *KeySlots::find(uint8_t slot) const {
    return slot < kKeySlots && loaded_[slot] ? &keys_[slot] : nullptr;
}

void KeySlots::wipe() {
    explicit_bzero(keys_.data(), sizeof keys_);
    loaded_.fill(false);
}

} // namespace kox::ifd
