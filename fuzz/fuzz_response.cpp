// Feeds arbitrary reader bytes to the reader protocol layer of a standard
// stack. The first input byte picks the command's mode, the delivery (byte
// stream or one packet per receive) and the piece size; the rest is what
// the reader sends. Every receive must end in one of the layer's statuses,
// and the layer must be idle exactly when it says so.
#include "core/protocol.h"
#include "protocol/wire_frame.h"

#include "kox_cmd.h"

#include <cstdint>
#include <cstring>

namespace {

struct FuzzReader {
    kox_protocol proto;
    const uint8_t *data;
    size_t size;
    size_t pos;
    size_t piece; // bytes delivered per lower receive at most
};

FuzzReader *reader_of(kox_protocol *p) {
    return kox::layer_of<FuzzReader>(p);
}

kox_errcode fuzz_send(kox_protocol *) {
    return KOX_OK;
}

kox_errcode fuzz_flush(kox_protocol *) {
    return KOX_OK;
}

// Byte stream: asks the checker, takes at most `piece` bytes per round.
kox_errcode fuzz_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                            void *context) {
    FuzzReader *r = reader_of(p);
    p->recv_time = 0;
    for (;;) {
        int need = checker(&p->recv_frm, context);
        if (need == 0) return KOX_OK;
        if (need < 0) return KOX_ERR_PAYLOAD_FORMAT;
        if (r->pos == r->size) {
            p->recv_time = timeout == KOX_TIMEOUT_INFINITE ? 1000 : timeout;
            return KOX_ERR_TIMEOUT;
        }
        size_t n = r->size - r->pos;
        if (n > size_t(need)) n = size_t(need);
        if (n > r->piece) n = r->piece;
        kox_frame_write(&p->recv_frm, r->data + r->pos, uint32_t(n));
        r->pos += n;
        p->recv_time += 1;
    }
}

// Packets: every receive hands up the next `piece` bytes whole.
kox_errcode fuzz_recv_any(kox_protocol *p, uint32_t timeout) {
    FuzzReader *r = reader_of(p);
    kox_frame_write_start(&p->recv_frm);
    if (r->pos == r->size) {
        p->recv_time = timeout == KOX_TIMEOUT_INFINITE ? 1000 : timeout;
        return KOX_ERR_TIMEOUT;
    }
    size_t n = r->size - r->pos;
    if (n > r->piece) n = r->piece;
    kox_frame_write(&p->recv_frm, r->data + r->pos, uint32_t(n));
    r->pos += n;
    p->recv_time = 1;
    return KOX_OK;
}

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

    kox_protocol *stack = kox_create();
    auto *io = kox::layer_new<FuzzReader>(KOX_PROTOCOL_CUSTOM + 3);
    if (!stack || !io) __builtin_trap();
    io->data = data + 1;
    io->size = size - 1;
    io->piece = 1 + (setup >> 3);
    io->proto.send_frame = fuzz_send;
    io->proto.flush = fuzz_flush;
    io->proto.recv_any_frame = fuzz_recv_any;
    io->proto.recv_frame = (setup & 4) ? nullptr : fuzz_recv_frame;
    io->proto.destroy = kox::free_destroy;
    if (kox_set_io(stack, &io->proto) != KOX_OK || kox_open(stack) != KOX_OK) __builtin_trap();

    uint32_t mode = setup & 3;
    if (mode == KOX_MODE_BREAK) mode = KOX_MODE_NORMAL;
    if (kox_send_cmd(stack, 0x0008, nullptr, 0, 5000, mode) != KOX_OK) __builtin_trap();
    for (int call = 0; call < 64; ++call) {
        kox_errcode rc = kox_recv_any_frame(stack, call % 2 ? 300 : KOX_TIMEOUT_INFINITE);
        if (rc == KOX_ERR_INVALID_API_CALL) break; // idle: the command is over
        if (!expected_status(rc)) __builtin_trap();
        if (stack->recv_frm.len > size) __builtin_trap();
        if (rc == KOX_ERR_TIMEOUT && io->pos == io->size && mode != KOX_MODE_NORMAL) break;
    }
    if (kox_destroy(stack) != KOX_OK) __builtin_trap();
    return 0;
}
