#include "monitor/line_out.h"

#include <array>

namespace kox::monitor {
namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// " XX" for every byte value: a space and its two upper-case hex digits.
constexpr std::array<std::array<char, 4>, 256> kSpacedHex = [] {
    std::array<std::array<char, 4>, 256> texts{};
    for (size_t i = 0; i < texts.size(); ++i)
        texts[i] = {' ', kUpperDigits[i >> 4], kUpperDigits[i & 15], '\0'};
    return texts;
}();

std::string_view entity_for(char c) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    default:
        return {};
    }
}

} // namespace

char *LineOut::grow(size_t n) {
    if (out_) b_.len = size_t(out_ - b_.data);
    if (!batch_reserve(b_, n)) return nullptr;
    out_ = b_.data + b_.len;
    end_ = b_.data + b_.cap;
    return out_;
}

LineOut &LineOut::hex_bytes(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return *this;
    // The first byte as "XX", every further one as " XX" in one four-byte
    // store whose fourth byte the next store overwrites.
    char *o = room(3 * bytes.size());
    if (!o) return *this;
    std::memcpy(o, kSpacedHex[bytes[0]].data() + 1, 2);
    o += 2;
    for (uint8_t byte : bytes.subspan(1)) {
        std::memcpy(o, kSpacedHex[byte].data(), 4);
        o += 3;
    }
    out_ = o;
    return *this;
}

LineOut &LineOut::escaped(std::string_view text) {
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        std::string_view entity = entity_for(text[i]);
        if (entity.empty()) continue;
        this->text(text.substr(run, i - run)).text(entity);
        run = i + 1;
    }
    return this->text(text.substr(run));
}

} // namespace kox::monitor
