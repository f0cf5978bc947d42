// Compile-time checks of the status catalogue, made once here rather than in
// every file that includes it. Nothing of this file reaches the library.
#include "catalog/status_catalog.h"

#include "kox_errcode.h"

namespace kox::catalog {
namespace {

// A device status is 0x0001CCSS: group word 0x0001 and a non-zero low half.
// 0x00010000 itself is the library's name for the whole group.
constexpr bool is_device_code(uint32_t code) {
    return (code & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE && code != KOX_ERRGRP_DEVICE;
}

constexpr bool is_library_name(std::string_view name) {
    return name == "KOX_OK" || name.starts_with("KOX_ERR_") || name.starts_with("KOX_ERRGRP_") ||
           name.starts_with("KOX_ERRMASK_");
}

// "KOX_<Group>_<Status>", where <Group> is the command catalogue's name for
// the code's group byte.
constexpr bool is_device_name(std::string_view name, uint32_t code) {
    std::string_view group = group_name((code >> 8) & 0xFF);
    if (group.empty() || !name.starts_with("KOX_")) return false;
    name.remove_prefix(4);
    if (!name.starts_with(group) || name.size() <= group.size() || name[group.size()] != '_')
        return false;
    return is_word(name.substr(group.size() + 1));
}

// First row that breaks the row rules, or kNotFound: library rows carry
// library codes and names and link to the library page; device rows carry
// device codes and names and link to the device page; every row but
// KOX_ERRMASK_CODE has a non-empty description.
constexpr std::ptrdiff_t first_bad_status_row() {
    for (std::size_t i = 0; i < kStatusCount; ++i) {
        const StatusRow &row = kStatusRows[i];
        bool device = row.page == DocPage::Device;
        if (device != is_device_code(row.code)) return std::ptrdiff_t(i);
        if (device ? !is_device_name(row.name, row.code) : !is_library_name(row.name))
            return std::ptrdiff_t(i);
        bool wants_text = row.code != KOX_ERRMASK_CODE;
        bool has_text = row.description != nullptr && row.description[0] != '\0';
        if (wants_text != has_text) return std::ptrdiff_t(i);
    }
    return kNotFound;
}

constexpr std::size_t rows_on(DocPage page) {
    std::size_t n = 0;
    for (const StatusRow &row : kStatusRows) n += row.page == page;
    return n;
}

static_assert(kStatusCount == 377, "the status catalogue has 377 rows");
static_assert(rows_on(DocPage::Library) == 42, "42 library rows");
static_assert(rows_on(DocPage::Device) == 335, "335 device rows");
// Each check names the offending row's index when it fails.
constexpr std::ptrdiff_t kUnorderedStatusRow = first_unordered_row(kStatusRows);
constexpr std::ptrdiff_t kBadStatusRow = first_bad_status_row();
static_assert(kUnorderedStatusRow == kNotFound, "status rows ascend by code, each code once");
static_assert(kBadStatusRow == kNotFound, "status rows follow the row rules");

} // namespace
} // namespace kox::catalog
