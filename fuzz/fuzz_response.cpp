// Feeds arbitrary reader bytes to the reader protocol layer of a standard
// stack. The first input byte picks the command's mode, the delivery (byte
// stream or one packet per receive) and the piece size; the rest is what
// the reader sends. Every receive must end in one of the layer's statuses,
// and the layer must be idle exactly when it says so.
#include "fuzz_line.h"
#include "protocol/wire_frame.h"

#include "kox_cmd.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

bool expected_status(kox_errcode rc) {
    switch (rc) {
    case KOX_OK:
    case KOX_ERR_UNSUPPORTED_COMMAND:
    case KOX_ERR_COMMAND_DENIED:
    case KOX_ERR_TIMEOUT:
    case KOX_ERR_CMD_TIMEOUT:
    case KOX_ERR_FRAMEFORMAT:
    case KOX_ERR_UNEXPECTED_FRAME:
        return true;
    default:
        return (rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE && (rc & 0xFF00u) == 0x0000u;
    }
}

// The checker on its own: every prefix gets an answer, and a completed
// frame's payload is never longer than the bytes that arrived.
void check_prefixes(const uint8_t *data, size_t size) {
    kox_frame frame, payload;
    kox_frame_init(&frame);
    kox_frame_init(&payload);
    for (size_t n = 0; n <= size && n < 600; ++n) {
        kox_frame_write_start(&frame);
        kox_frame_write(&frame, data, uint32_t(n));
        kox::wire::Response r{};
        r.payload = &payload;
        int need = kox::wire::response_checker(&frame, &r);
        if (need > 65540) __builtin_trap();
        if (need == 0 && r.decoded && payload.len > n) __builtin_trap();
    }
    kox_frame_deinit(&frame);
    kox_frame_deinit(&payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    uint8_t setup = data[0];
    check_prefixes(data + 1, size - 1);

    // The reader's bytes in pieces, a millisecond apart: as a byte stream the
    // reader layer takes at most what it asks for, as packets each piece
    // arrives whole.
    using Delivery = kox_fuzz::ScriptedTransport::Delivery;
    kox_fuzz::ScriptedTransport io((setup & 4) ? Delivery::Packet : Delivery::Stream);
    const size_t piece = 1 + (setup >> 3);
    io.reply_in_pieces(kox_fuzz::Bytes(data + 1, data + size),
                       std::vector<size_t>((size - 1) / piece, piece), 1);
    kox_protocol *stack = kox_create();
    if (!stack || kox_set_io(stack, io.release()) != KOX_OK || kox_open(stack) != KOX_OK)
        __builtin_trap();

    uint32_t mode = setup & 3;
    if (mode == KOX_MODE_BREAK) mode = KOX_MODE_NORMAL;
    if (kox_send_cmd(stack, 0x0008, nullptr, 0, 5000, mode) != KOX_OK) __builtin_trap();
    for (int call = 0; call < 64; ++call) {
        kox_errcode rc = kox_recv_any_frame(stack, call % 2 ? 300 : KOX_TIMEOUT_INFINITE);
        if (rc == KOX_ERR_INVALID_API_CALL) break; // idle: the command is over
        if (!expected_status(rc)) __builtin_trap();
        if (stack->recv_frm.len > size) __builtin_trap();
        bool used_up = io.script_left() == 0 && io.unread_input() == 0;
        if (rc == KOX_ERR_TIMEOUT && used_up && mode != KOX_MODE_NORMAL) break;
    }
    if (kox_destroy(stack) != KOX_OK) __builtin_trap();
    return 0;
}
