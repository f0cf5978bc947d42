// Row types of the two catalogues and the compile-time checks both share.
//
// Each catalogue is one constexpr table sorted by code. The search column is
// derived from the table, so a lookup bisects a dense array of codes and the
// found position indexes the rows directly. Nothing here allocates or keeps
// state: every lookup is reentrant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

inline constexpr std::ptrdiff_t kNotFound = -1;

template <typename Row, std::size_t N>
constexpr std::array<uint32_t, N> code_column(const Row (&rows)[N]) {
    std::array<uint32_t, N> codes{};
    for (std::size_t i = 0; i < N; ++i) codes[i] = rows[i].code;
    return codes;
}

// Bisection over an ascending code column; the position of `code` or kNotFound.
template <std::size_t N>
constexpr std::ptrdiff_t find_code(const std::array<uint32_t, N> &codes, uint32_t code) {
    std::size_t lo = 0;
    std::size_t hi = N;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        if (code < codes[mid]) {
            hi = mid;
        } else if (code > codes[mid]) {
            lo = mid + 1;
        } else {
            return std::ptrdiff_t(mid);
        }
    }
    return kNotFound;
}

// First row whose code is not greater than its predecessor's, or kNotFound:
// the tables must be strictly ascending (sorted, each code once).
template <typename Row, std::size_t N>
constexpr std::ptrdiff_t first_unordered_row(const Row (&rows)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i].code <= rows[i - 1].code) return std::ptrdiff_t(i);
    return kNotFound;
}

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
