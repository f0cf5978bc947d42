// Numbers and byte strings as the simulator's settings spell them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kox::sim {

// Decimal, or hexadecimal after "0x"; false unless the whole text is a
// number no greater than `max`.
bool parse_number(const std::string &text, uint64_t max, uint64_t &out);
// Pairs of hex digits, optionally separated by ' ' or ':'.
bool parse_hex_bytes(const std::string &text, std::vector<uint8_t> &out);
// The parts of `text` between the separators (no part for an empty text).
std::vector<std::string> split(const std::string &text, char sep);
// "KEY=VALUE" as its two halves; "KEY" alone has an empty value.
std::pair<std::string, std::string> split_setting(const std::string &part);

} // namespace kox::sim
