// Compile-time checks of the command catalogue, made once here rather than
// in every file that includes it. Nothing of this file reaches the library.
#include "catalog/command_catalog.h"

namespace kox::catalog {
namespace {

constexpr uint32_t group_byte(std::size_t i) {
    return kCommandRows[i].code >> 8;
}

// The rows ascend by code (checked below), so the rows of a group byte
// follow each other: row `i` is the first of its group or shares the group
// of row i - 1.
constexpr bool starts_group(std::size_t i) {
    return i == 0 || group_byte(i) != group_byte(i - 1);
}

// True when the first row of an earlier group byte has a group part that
// `same` takes as equal to row i's.
template <typename Same>
constexpr bool earlier_group_named(std::size_t i, Same same) {
    std::string_view part = group_part(kCommandRows[i].name);
    for (std::size_t j = 0; j < i; ++j)
        if (starts_group(j) && same(group_part(kCommandRows[j].name), part)) return true;
    return false;
}

constexpr bool is_command_name(std::string_view name) {
    return is_word(group_part(name)) && is_word(command_part(name)) &&
           group_part(name).size() + 1 + command_part(name).size() == name.size();
}

// First row that breaks the name rules, or kNotFound: "<Group>.<Command>",
// both words, the same group part for every code of a group
// byte and a different one for every other group byte.
constexpr std::ptrdiff_t first_bad_command_row() {
    auto equal = [](std::string_view a, std::string_view b) { return a == b; };
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        const CommandRow &row = kCommandRows[i];
        if (!is_command_name(row.name)) return std::ptrdiff_t(i);
        bool named_as_before = starts_group(i)
                                   ? !earlier_group_named(i, equal)
                                   : group_part(row.name) == group_part(kCommandRows[i - 1].name);
        if (!named_as_before) return std::ptrdiff_t(i);
    }
    return kNotFound;
}

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_lower(a[i]) != to_lower(b[i])) return false;
    return true;
}

// The same on the rows' texts, stopping at the first difference (most names
// of a group differ right after the group part).
constexpr bool names_equal_ignoring_case(const char *a, const char *b) {
    for (; *a != '\0' && to_lower(*a) == to_lower(*b); ++a, ++b) {
    }
    return to_lower(*a) == to_lower(*b);
}

// True when an earlier row of row i's group byte has a name equal to row
// i's but for case.
constexpr bool clashes_in_group(std::size_t i) {
    for (std::size_t j = i; !starts_group(j); --j)
        if (names_equal_ignoring_case(kCommandRows[i].name, kCommandRows[j - 1].name)) return true;
    return false;
}

// Addresses are lower case: two names that differ only in case would share
// one, two group parts that do would share a directory. So each group part
// is compared with the earlier ones, and each name with the earlier names of
// its group (names of different groups differ in their group parts).
constexpr std::ptrdiff_t first_case_clash() {
    for (std::size_t i = 0; i < kCommandCount; ++i) {
        if (starts_group(i) && earlier_group_named(i, equal_ignoring_case))
            return std::ptrdiff_t(i);
        if (clashes_in_group(i)) return std::ptrdiff_t(i);
    }
    return kNotFound;
}

static_assert(kCommandCount == 405, "the command catalogue has 405 rows");
// Each check names the offending row's index when it fails.
constexpr std::ptrdiff_t kUnorderedCommandRow = first_unordered_row(kCommandRows);
constexpr std::ptrdiff_t kBadCommandRow = first_bad_command_row();
constexpr std::ptrdiff_t kCaseClashRow = first_case_clash();
static_assert(kUnorderedCommandRow == kNotFound, "command rows ascend by code, each code once");
static_assert(kBadCommandRow == kNotFound, "command names are <Group>.<Command>");
static_assert(kCaseClashRow == kNotFound, "command names differ beyond case");

// The commands beyond the catalogue: sorted, named alike, none with a code
// the catalogue has.
constexpr std::ptrdiff_t first_bad_beyond_row() {
    const auto &rows = kox_commands_beyond_catalogue;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        if (i > 0 && rows[i].code <= rows[i - 1].code) return std::ptrdiff_t(i);
        if (!is_command_name(rows[i].name) || find_code(kCommandCodes, rows[i].code) != kNotFound)
            return std::ptrdiff_t(i);
    }
    return kNotFound;
}
constexpr std::ptrdiff_t kBadBeyondRow = first_bad_beyond_row();
static_assert(kBadBeyondRow == kNotFound,
              "commands beyond the catalogue ascend, are named <Group>.<Command>, and have "
              "codes of their own");

// A described command has both layouts and a note; a timeout rule that
// grows names its quantity.
constexpr std::ptrdiff_t first_half_described_row(std::span<const kox_command_row> rows) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const kox_command_row &r = rows[i];
        bool described = r.params != nullptr;
        if (described != (r.answer != nullptr) || described != (r.note != nullptr))
            return std::ptrdiff_t(i);
        if ((r.timeout.per_ms != 0) != (r.timeout.per != nullptr)) return std::ptrdiff_t(i);
    }
    return kNotFound;
}
constexpr std::ptrdiff_t kHalfDescribedRow = first_half_described_row(kox::commands::kCatalogue);
constexpr std::ptrdiff_t kHalfDescribedBeyondRow =
    first_half_described_row(kox::commands::kBeyondCatalogue);
static_assert(kHalfDescribedRow == kNotFound && kHalfDescribedBeyondRow == kNotFound,
              "a row has both layouts and a note or none; a growing timeout names its quantity");

} // namespace
} // namespace kox::catalog
