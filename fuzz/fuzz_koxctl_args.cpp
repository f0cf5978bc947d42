// koxctl's parsing of what users type: hex byte arguments and numbers, and
// the plain text it prints catalogue entries as. The
// input is a list of NUL-separated arguments after one byte of settings.
// Hex that parses must come out as the bytes its digits say and never beyond
// the room given; a number never above its bound.
extern "C" {
#include "koxctl.h"
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes of `text`'s hex digits, separators and 0x prefixes skipped.
std::vector<uint8_t> digits_of(const std::string &text) {
    std::vector<uint8_t> out;
    int high = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            (i == 0 || text[i - 1] == ' ' || text[i - 1] == ':' || text[i - 1] == '\t')) {
            ++i;
            continue;
        }
        int d = koxctl_hex_digit(text[i]);
        if (d < 0) continue;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(uint8_t(high << 4 | d));
            high = -1;
        }
    }
    return out;
}

void check_hex(const std::string &text, size_t capacity) {
    std::vector<uint8_t> out(capacity + 1, 0xEE);
    size_t len = SIZE_MAX;
    if (!koxctl_parse_hex(text.c_str(), out.data(), capacity, &len)) return;
    if (len == 0 || len > capacity || out[capacity] != 0xEE) __builtin_trap();
    if (std::vector<uint8_t>(out.begin(), out.begin() + long(len)) != digits_of(text))
        __builtin_trap();
}

void check_number(const std::string &text, uint32_t max) {
    uint32_t value = 0;
    if (koxctl_parse_number(text.c_str(), max, &value) && value > max) __builtin_trap();
}

void check_plain_text(const std::string &text) {
    std::vector<char> out(text.size() + 1, '\x7F');
    koxctl_plain_text(text.c_str(), out.data());
    if (std::strlen(out.data()) > text.size()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t settings = data[0];
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    size_t at = 0;
    while (at <= rest.size()) {
        size_t end = rest.find('\0', at);
        if (end == std::string::npos) end = rest.size();
        std::string arg = rest.substr(at, end - at);
        check_hex(arg, settings % 40);
        check_number(arg, settings & 0x80 ? 0xFFFF : UINT32_MAX >> (settings % 32));
        check_plain_text(arg);
        at = end + 1;
    }
    return 0;
}
