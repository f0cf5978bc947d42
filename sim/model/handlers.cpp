/*
 * Maps command codes to handlers, splits parameters and builds big-endian payloads. Rows are keyed
 * by code, while names are searched in code order, so of two equal names the lowest code wins. A
 * Params read that lacks bytes returns nullopt and leaves the position alone, so the bytes are
 * still there for another try.
 */
#include "model/handlers.h"

namespace kox::sim {

void HandlerTable::add(uint16_t code, std::string name, Handler handler) {
    rows_.insert_or_assign(code, Row{code, std::move(name), std::move(handler)});
}

void HandlerTable::remove(uint16_t code) {
    rows_.erase(code);
}

const HandlerTable::Row *HandlerTable::find(uint16_t code) const {
    auto it = rows_.find(code);
    return it == rows_.end() ? nullptr : &it->second;
}

std::optional<uint16_t> HandlerTable::code_of(const std::string &name) const {
    for (const auto &[code, row] : rows_)
        if (row.name == name) return code;
    return std::nullopt;
}

std::optional<uint8_t> Params::u8() {
    if (left() < 1) return std::nullopt;
    return bytes_[pos_++];
}

std::optional<uint16_t> Params::u16() {
    if (left() < 2) return std::nullopt;
    uint16_t v = uint16_t(bytes_[pos_] << 8 | bytes_[pos_ + 1]);
    pos_ += 2;
    return v;
}

// The span points into the caller's bytes and must not outlive them.
std::optional<std::span<const uint8_t>> Params::take(size_t n) {
    if (left() < n) return std::nullopt;
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
}

void put16(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void put32(std::vector<uint8_t> &out, uint32_t v) {
    put16(out, uint16_t(v >> 16));
    put16(out, uint16_t(v));
}

} // namespace kox::sim
