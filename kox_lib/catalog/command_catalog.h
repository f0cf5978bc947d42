// The command catalogue, its compile-time checks and the group names it defines.
#pragma once

#include "catalog/command_table.h"

namespace kox::catalog {

inline constexpr std::size_t command_count = std::size(command_rows);
inline constexpr auto command_codes = code_column(command_rows);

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
    for (const command_row &row : command_rows)
        if (row.code >> 8 == group) return group_part(row.name);
    return {};
}

// First row that breaks the name rules, or not_found: "<Group>.<Command>",
// both words, 16-bit code, the same group part for every code of a group
// byte and a different one for every other group byte.
constexpr std::ptrdiff_t first_bad_command_row() {
    for (std::size_t i = 0; i < command_count; ++i) {
        const command_row &row = command_rows[i];
        std::string_view name = row.name;
        if (row.code > 0xFFFF || !is_word(group_part(name)) || !is_word(command_part(name)) ||
            group_part(name).size() + 1 + command_part(name).size() != name.size())
            return std::ptrdiff_t(i);
        for (std::size_t j = 0; j < i; ++j) {
            bool same_group = command_rows[j].code >> 8 == row.code >> 8;
            bool same_name = group_part(command_rows[j].name) == group_part(name);
            if (same_group != same_name) return std::ptrdiff_t(i);
        }
    }
    return not_found;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    return true;
}

// Addresses are lower case: two names that differ only in case would share one.
constexpr std::ptrdiff_t first_case_clash() {
    for (std::size_t i = 0; i < command_count; ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (equal_ignoring_case(command_rows[i].name, command_rows[j].name))
                return std::ptrdiff_t(i);
    return not_found;
}

static_assert(command_count == 405, "the command catalogue has 405 rows");
// Each check names the offending row's index when it fails.
inline constexpr std::ptrdiff_t unordered_command_row = first_unordered_row(command_rows);
inline constexpr std::ptrdiff_t bad_command_row = first_bad_command_row();
inline constexpr std::ptrdiff_t case_clash_row = first_case_clash();
static_assert(unordered_command_row == not_found, "command rows ascend by code, each code once");
static_assert(bad_command_row == not_found, "command names are <Group>.<Command>");
static_assert(case_clash_row == not_found, "command names differ beyond case");

// Documentation address of row `index` (< command_count); a constant text.
const char *command_address(std::size_t index);

} // namespace kox::catalog
