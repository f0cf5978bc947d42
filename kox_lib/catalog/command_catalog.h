// The command catalogue and the group names it defines. Its compile-time
// checks are made once, in command_checks.cpp.
#pragma once

#include "catalog/rows.h"

namespace kox::catalog {

// The catalogue's rows: those of kox_commands (catalog/command_table.h).
inline constexpr const auto &kCommandRows = kox_commands;

inline constexpr std::size_t kCommandCount = std::size(kCommandRows);
inline constexpr auto kCommandCodes = code_column(kCommandRows);

constexpr std::string_view group_part(std::string_view name) {
    return name.substr(0, name.find('.'));
}

constexpr std::string_view command_part(std::string_view name) {
    auto dot = name.find('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Name of command group `group` (high byte of a command code), empty if the
// catalogue has no command in that group.
constexpr std::string_view group_name(uint32_t group) {
    for (const CommandRow &row : kCommandRows)
        if (row.code >> 8 == group) return group_part(row.name);
    return {};
}

// Documentation address of row `index` (< kCommandCount); a constant text.
const char *command_address(std::size_t index);

} // namespace kox::catalog
