// The timeouts libkox_card sends come from the command table; they travel in
// every command, so a change of one of these rows in the table is a change of
// what libkox_card sends, and is caught here.
#include "command_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

// The rules libkox_card sends its commands with, base_ms + per_ms * the
// quantity it passes (frame time, slot code, APDU bytes, labels asked for,
// blocks after the first, data bytes).
struct SentRule {
    std::string_view name;
    uint32_t base_ms, per_ms;
};

// clang-format off
constexpr SentRule kSentRules[] = {
    {"Mif.AuthUser", 100, 0},
    {"Mif.Read", 100, 0},
    {"Mif.Write", 100, 0},
    {"Iso14a.RequestLegacy", 50, 0},
    {"Iso14a.Select", 50, 0},
    {"Iso14a.Halt", 50, 0},
    {"Iso14a.RequestATS", 50, 0},
    {"Iso14a.TransparentCmd", 500, 1},
    {"Iso14b.Request", 500, 20},
    {"Iso14b.Attrib", 50, 0},
    {"Iso14b.Halt", 50, 0},
    {"Iso14L4.ExchangeAPDU", 950, 20},
    {"Iso14L4.Deselect", 50, 0},
    {"Iso15.GetUIDList", 500, 160},
    {"Iso15.SetMode", 50, 0},
    {"Iso15.StayQuiet", 50, 0},
    {"Iso15.ReadBlock", 568, 8},
    {"Iso15.WriteBlock", 560, 1},
    {"Iso15.ResetToReady", 50, 0},
    {"Iso15.GetSystemInformation", 50, 0},
};
// clang-format on

constexpr bool table_gives_sent_rules() {
    for (const SentRule &sent : kSentRules) {
        const long position = kox::commands::named_row_position(sent.name);
        if (position < 0) return false;
        const kox_command_timeout &rule = kox::commands::row_at(position).timeout;
        if (rule.base_ms != sent.base_ms || rule.per_ms != sent.per_ms) return false;
    }
    return true;
}
static_assert(table_gives_sent_rules(), "a command of libkox_card would change its timeout");


} // namespace

TEST(CardCommands, TheTableGivesTheTimeoutRulesTheCardLibrarySends) {
    EXPECT_TRUE(table_gives_sent_rules());
}
