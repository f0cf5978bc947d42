/*
 * Splits and converts setting text. The two parsers return false on malformed text and may already
 * have changed their output by then, so use it only after true.
 */
#include "model/text.h"

#include <charconv>
#include <sstream>

namespace kox::sim {

bool parse_number(const std::string &text, uint64_t max, uint64_t &out) {
    int base = 10;
    const char *begin = text.data(), *end = text.data() + text.size();
    // A bare "0x" stays decimal, where parsing stops at the x and fails.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        begin += 2;
    }
    auto [ptr, ec] = std::from_chars(begin, end, out, base);
    return ec == std::errc() && ptr == end && begin != end && out <= max;
}

bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out) {
    out.clear();
    std::string digits;
    // Separators are dropped wherever they stand, so "1 2:34" gives 12 34.
    for (char c : text)
        if (c != ' ' && c != ':') digits += c;
    if (digits.size() % 2) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        uint8_t b = 0;
        auto [ptr, ec] = std::from_chars(digits.data() + i, digits.data() + i + 2, b, 16);
        if (ec != std::errc() || ptr != digits.data() + i + 2) return false;
        out.push_back(b);
    }
    return true;
}

std::vector<std::string> split(const std::string &text, char sep) {
    std::vector<std::string> out;
    // An inner empty part is kept, a trailing one is not: "a,,b" gives three parts, "a," one.
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, sep)) out.push_back(part);
    return out;
}

std::pair<std::string, std::string> split_setting(const std::string &part) {
    auto eq = part.find('=');
    if (eq == std::string::npos) return {part, ""};
    return {part.substr(0, eq), part.substr(eq + 1)};
}

} // namespace kox::sim
