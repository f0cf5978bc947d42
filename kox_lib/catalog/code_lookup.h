// Look-up in a constexpr table of rows sorted by code, header-only and free
// of the library's internals: kox_lib's catalogues and libkox_card's own
// status names (card/src/reader/names.cpp) find their rows with it.
//
// The search column is derived from the table, so a lookup bisects a dense
// array of codes and the found position indexes the rows directly. Nothing
// here allocates or keeps state: every lookup is reentrant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kox::catalog {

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

// The row of `rows` whose code is `code`, or nullptr; `codes` is the table's
// code_column().
template <typename Row, std::size_t N>
constexpr const Row *find_row(const Row (&rows)[N], const std::array<uint32_t, N> &codes,
                              uint32_t code) {
    std::ptrdiff_t at = find_code(codes, code);
    return at == kNotFound ? nullptr : &rows[at];
}

// Text member `Text` of the row for `code`, or nullptr when no row has that
// code (or the row has no such text).
template <auto Text, typename Row, std::size_t N>
constexpr const char *find_text(const Row (&rows)[N], const std::array<uint32_t, N> &codes,
                                uint32_t code) {
    const Row *row = find_row(rows, codes, code);
    return row ? row->*Text : nullptr;
}

// First row whose code is not greater than its predecessor's, or kNotFound:
// the tables must be strictly ascending (sorted, each code once).
template <typename Row, std::size_t N>
constexpr std::ptrdiff_t first_unordered_row(const Row (&rows)[N]) {
    for (std::size_t i = 1; i < N; ++i)
        if (rows[i].code <= rows[i - 1].code) return std::ptrdiff_t(i);
    return kNotFound;
}

} // namespace kox::catalog
