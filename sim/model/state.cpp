/*
 * Keeps the configuration store and resolves card ids on the reader's state. A write is checked
 * against the byte total that used() recounts from the nested map, so there is no running counter
 * to maintain. Erasing a key's last value drops the key too, so keys() lists just those that hold
 * values. selected_card() goes through card(), so a selected id missing from `cards` reads as no
 * card.
 */
#include "model/state.h"

#include <algorithm>

namespace kox::sim {

const std::vector<uint8_t> *ConfigStore::get(uint16_t key, uint8_t id) const {
    auto k = values_.find(key);
    if (k == values_.end()) return nullptr;
    auto v = k->second.find(id);
    return v == k->second.end() ? nullptr : &v->second;
}

bool ConfigStore::set(uint16_t key, uint8_t id, std::vector<uint8_t> value) {
    const auto *old = get(key, id);
    // The replaced value's bytes are credited first: with 4090 of 4096 used, changing a 10-byte
    // value to 16 bytes gives 4096 and still fits.
    size_t after = used() - (old ? old->size() : 0) + value.size();
    if (value.size() > MaxValue || after > capacity) return false;
    values_[key][id] = std::move(value);
    return true;
}

bool ConfigStore::erase(uint16_t key, uint8_t id) {
    if (key == 0xFFFF && id == 0xFF) {
        bool any = !values_.empty();
        values_.clear();
        return any;
    }
    auto k = values_.find(key);
    if (k == values_.end()) return false;
    // Id 0xFF means all ids here, so a value stored under 0xFF goes only together with its key.
    bool erased = id == 0xFF ? !k->second.empty() : k->second.erase(id) > 0;
    if (id == 0xFF) k->second.clear();
    if (k->second.empty()) values_.erase(k);
    return erased;
}

std::vector<uint16_t> ConfigStore::keys() const {
    std::vector<uint16_t> out;
    for (const auto &[key, ids] : values_) out.push_back(key);
    return out;
}

std::vector<uint8_t> ConfigStore::value_ids(uint16_t key) const {
    std::vector<uint8_t> out;
    auto k = values_.find(key);
    if (k != values_.end())
        for (const auto &[id, value] : k->second) out.push_back(id);
    return out;
}

size_t ConfigStore::used() const {
    size_t n = 0;
    for (const auto &[key, ids] : values_)
        for (const auto &[id, value] : ids) n += value.size();
    return n;
}

std::array<uint8_t, ReaderState::InfoSize> ReaderState::make_info(const std::string &text) {
    std::array<uint8_t, InfoSize> out;
    out.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), InfoSize), out.begin());
    return out;
}

Card *ReaderState::card(const std::string &id) {
    auto it = cards.find(id);
    return it == cards.end() ? nullptr : &it->second;
}

Card *ReaderState::selected_card() {
    return selected ? card(*selected) : nullptr;
}

bool ReaderState::in_field(const std::string &id) const {
    return std::find(field.begin(), field.end(), id) != field.end();
}

} // namespace kox::sim
