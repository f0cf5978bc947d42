// Row types of the two catalogues and the compile-time checks both share.
// Each catalogue is one constexpr table sorted by code, searched with
// catalog/code_lookup.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "catalog/code_lookup.h"
#include "catalog/command_table.h"

namespace kox::catalog {

// The documentation page a status row links to.
enum class DocPage : uint8_t { Library = 0, Device = 1 };

struct StatusRow {
    uint32_t code;
    const char *name;
    const char *description; // null only where a row has nothing to say
    DocPage page;
};

// The command rows are those of catalog/command_table.h (kox_command_row).
using CommandRow = kox_command_row;

constexpr bool is_alnum(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A non-empty run of letters and digits: the part of a name after its group.
constexpr bool is_word(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_alnum(c)) return false;
    return true;
}

constexpr char to_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

} // namespace kox::catalog
