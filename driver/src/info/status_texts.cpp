// Texts of reader statuses: a whole value with its own text first, then the
// low byte alone (the protocol's own statuses, whatever the group), then a
// default. Spelling as legacy applications show it.
#include "info/texts.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

struct StatusText {
    uint16_t status; // command group << 8 | status byte
    const char *text;
};

// Sorted by status, one row each.
constexpr StatusText kStatusTexts[] = {
#include "info/status_table.inc"
};

constexpr bool sorted_unique() {
    for (size_t i = 1; i < std::size(kStatusTexts); ++i)
        if (kStatusTexts[i - 1].status >= kStatusTexts[i].status) return false;
    return true;
}
static_assert(sorted_unique(), "status texts sorted by status, each once");
static_assert(std::size(kStatusTexts) == 73);

// Statuses of the protocol itself, told by the low byte in any group.
constexpr StatusText kLowByteTexts[] = {
    {0x40, "KOX Error: Reader is working! Please wait!"},
    {0x41, "KOX Error: Unsufficient memory and/or unsupported parameter(s) or command!"},
    {0x81, "KOX Error: Host exceeded character waiting time!"},
    {0x82, "KOX Error: Invalid command frame received from host!!"},
    {0x84, "KOX Error: The checksum did not match!"},
};

constexpr const char kNoStatusText[] = "No description available! Read the documentation!";

const char *whole_value_text(int status) {
    if (status < 0 || status > 0xFFFF) return nullptr;
    auto it = std::lower_bound(std::begin(kStatusTexts), std::end(kStatusTexts), status,
                               [](const StatusText &row, int s) { return row.status < s; });
    return it != std::end(kStatusTexts) && it->status == status ? it->text : nullptr;
}

const char *low_byte_text(int status) {
    for (const StatusText &row : kLowByteTexts)
        if ((status & 0xFF) == row.status) return row.text;
    return nullptr;
}

} // namespace

namespace kox::drv {

const char *status_text(int status) {
    if (const char *text = whole_value_text(status)) return text;
    if (const char *text = low_byte_text(status)) return text;
    return kNoStatusText;
}

} // namespace kox::drv
