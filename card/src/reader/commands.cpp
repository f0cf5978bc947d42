#include "reader/commands.h"

#include "kox_cmd.h"

namespace kox::card {
namespace {

// Every card group of the reader answers a card that is not there with 0x01.
constexpr uint8_t kNoTag = 0x01;

// The timeouts libkox_card sends, for every quantity it sends each command
// with: they travel in every command, so the table's rules must keep giving
// exactly these milliseconds.
struct SentTimeout {
    std::string_view name;
    uint32_t first, last; // the quantities sent
    uint32_t (*ms)(uint32_t quantity);
};

constexpr uint32_t fixed50(uint32_t) {
    return 50;
}
constexpr uint32_t fixed100(uint32_t) {
    return 100;
}

constexpr SentTimeout kSentTimeouts[] = {
    {"Mif.AuthUser", 0, 0, fixed100},
    {"Mif.Read", 0, 0, fixed100},
    {"Mif.Write", 0, 0, fixed100},
    {"Iso14a.RequestLegacy", 0, 0, fixed50},
    {"Iso14a.Select", 0, 0, fixed50},
    {"Iso14a.Halt", 0, 0, fixed50},
    {"Iso14a.RequestATS", 0, 0, fixed50},
    {"Iso14a.TransparentCmd", 20, 20, [](uint32_t frame_ms) { return 500 + frame_ms; }},
    {"Iso14b.Request", 4, 4, [](uint32_t slot_code) { return (slot_code + 25) * 20; }},
    {"Iso14b.Attrib", 0, 0, fixed50},
    {"Iso14b.Halt", 0, 0, fixed50},
    {"Iso14L4.ExchangeAPDU", 1, 0xFFFD, [](uint32_t apdu_bytes) { return apdu_bytes * 20 + 950; }},
    {"Iso14L4.Deselect", 0, 0, fixed50},
    {"Iso15.GetUIDList", 16, 16, [](uint32_t labels) { return labels * 160 + 500; }},
    {"Iso15.SetMode", 0, 0, fixed50},
    {"Iso15.StayQuiet", 0, 0, fixed50},
    {"Iso15.ReadBlock", 0, 31, [](uint32_t more_blocks) { return more_blocks * 8 + 568; }},
    {"Iso15.WriteBlock", 1, 8 * 32, [](uint32_t data_bytes) { return data_bytes + 560; }},
    {"Iso15.ResetToReady", 0, 0, fixed50},
    {"Iso15.GetSystemInformation", 0, 0, fixed50},
};

constexpr bool table_gives_sent_timeouts() {
    for (const SentTimeout &sent : kSentTimeouts) {
        const long position = commands::named_row_position(sent.name);
        if (position < 0) return false;
        const kox_command_row &row = commands::row_at(position);
        for (uint32_t quantity = sent.first; quantity <= sent.last; ++quantity)
            if (commands::timeout_ms(row, quantity) != sent.ms(quantity)) return false;
    }
    return true;
}
static_assert(table_gives_sent_timeouts(), "a command of libkox_card would change its timeout");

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
