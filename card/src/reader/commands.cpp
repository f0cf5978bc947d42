#include "reader/commands.h"

#include "kox_cmd.h"

namespace kox::card {
namespace {

// Every card group of the reader answers a card that is not there with 0x01.
constexpr uint8_t kNoTag = 0x01;

// The timeout rules libkox_card sends its commands with, base_ms + per_ms *
// the quantity it passes (frame time, slot code, APDU bytes, labels asked
// for, blocks after the first, data bytes). The timeout travels in every
// command, so the table's rules must stay exactly these.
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
        const long position = commands::named_row_position(sent.name);
        if (position < 0) return false;
        const kox_command_timeout &rule = commands::row_at(position).timeout;
        if (rule.base_ms != sent.base_ms || rule.per_ms != sent.per_ms) return false;
    }
    return true;
}
static_assert(table_gives_sent_rules(), "a command of libkox_card would change its timeout");

} // namespace

int device_status_of(kox_errcode rc, Command c) {
    if ((rc & KOX_ERRMASK_GROUP) != KOX_ERRGRP_DEVICE || (rc & 0xFF00u) != (c.code & 0xFF00u))
        return -1;
    return int(rc & 0xFFu);
}

kox_errcode exec(kox_protocol *stack, Command c, std::span<const uint8_t> params, uint8_t *resp,
                 size_t size, size_t *len, uint32_t quantity) {
    if (!stack) return KOX_ERR_INVALID_API_CALL;
    uint32_t got = 0;
    kox_errcode rc =
        kox_exec_cmd(stack, c.code, params.data(), uint32_t(params.size()), resp, uint32_t(size),
                     len ? &got : nullptr, commands::timeout_ms(c.timeout, quantity));
    if (len) *len = rc == KOX_OK ? got : 0;
    if (device_status_of(rc, c) == kNoTag) return KOX_CARD_ERR_NO_CARD;
    return rc;
}

} // namespace kox::card
