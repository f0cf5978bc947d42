// Plain checks of name forms, written independently of the library's own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace catalog_test {

// Empty text is no word, so a name with nothing before or after its separator fails.
inline bool is_word(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

// Gives one part more than there are separators and keeps empty ones: "a..b" becomes "a", "", "b",
// and empty text a single empty part.
inline std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> parts(1);
    for (char c : s) {
        if (c == separator) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// "KOX_OK" or KOX_ERR_*, KOX_ERRGRP_*, KOX_ERRMASK_* in capitals, digits, '_'.
inline bool is_library_name(std::string_view name) {
    if (name == "KOX_OK") return true;
    for (std::string_view prefix : {"KOX_ERR_", "KOX_ERRGRP_", "KOX_ERRMASK_"}) {
        // A bare prefix is not a name. The prefixes differ right after KOX_ERR, so at most one can
        // match and its verdict is final.
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        for (char c : name.substr(prefix.size()))
            if (!(std::isupper(static_cast<unsigned char>(c)) ||
                  std::isdigit(static_cast<unsigned char>(c)) || c == '_'))
                return false;
        return true;
    }
    return false;
}

} // namespace catalog_test
