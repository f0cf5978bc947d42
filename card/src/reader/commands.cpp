#include "reader/commands.h"

#include "kox_cmd.h"

namespace kox::card {
namespace {

// Every card group of the reader answers a card that is not there with 0x01.
constexpr uint8_t kNoTag = 0x01;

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
