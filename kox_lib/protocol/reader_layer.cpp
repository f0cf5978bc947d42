// The reader protocol layer: turns command frames into wire frames, keeps
// track of the one command whose response it awaits, and matches what the
// reader sends against it.
#include "protocol/reader_layer.h"

#include "core/protocol.h"
#include "protocol/command_codes.h"
#include "protocol/wire_frame.h"

#include "kox_cmd.h"

#include <span>

namespace kox {
namespace {

struct KoxLayer {
    kox_protocol proto;
    uint8_t pending;          // a response to the last command is awaited
    uint8_t flush_needed = 1; // flush the layers below before the next command
    uint32_t expected_code;
    uint32_t mode; // mode of the pending command (normal after a break)
    uint32_t cmd_time_left = KOX_TIMEOUT_INFINITE; // KOX_TIMEOUT_INFINITE = none
};

bool parse_command(const kox_frame *frame, Command *cmd) {
    kox_frame_reader r;
    kox_frame_reader_start(&r, frame);
    *static_cast<CommandHeader *>(cmd) = read_command_header(&r);
    uint32_t params_len = kox_frame_rest(&r);
    const uint8_t *params = kox_frame_reader_next(&r, params_len);
    if (kox_frame_read_err(&r)) return false;
    cmd->params = {params, params_len};
    return true;
}

uint8_t control_byte(uint32_t mode) {
    if (mode == KOX_MODE_CONTINUOUS) return wire::kControlContinuous;
    if (mode == KOX_MODE_REPEAT) return wire::kControlRepeat;
    return wire::kControlNormal;
}

// Refuses what the layer's state or the frame's form does not allow.
kox_errcode admit(const KoxLayer *k, const Command &cmd) {
    if (cmd.mode == KOX_MODE_BREAK) {
        if (k->pending && k->mode == KOX_MODE_NORMAL) return KOX_ERR_INVALID_API_CALL;
    } else if (k->pending || cmd.mode > KOX_MODE_BREAK) {
        return KOX_ERR_INVALID_API_CALL;
    }
    // The wire frame's length field has two bytes.
    if (cmd.params.size() > codes::kMaxParamsLen) return KOX_ERR_CALLED_INVALID_FRAME;
    return KOX_OK;
}

// Sends a command: read by the send slot from its frame, or handed over
// directly (reader::send_command).
kox_errcode send_parsed(KoxLayer *k, Command cmd) {
    kox_protocol *base = k->proto.base;
    if (!base) return KOX_ERR_INVALID_API_CALL;
    if (kox_errcode rc = admit(k, cmd); rc != KOX_OK) return rc;

    bool is_break = cmd.mode == KOX_MODE_BREAK;
    uint16_t wire_code = cmd.code;
    if (is_break) {
        // Whatever the broken command still sends must be discarded later.
        k->flush_needed = 1;
        wire_code = codes::kBreak;
        cmd.timeout = 0;
    } else {
        if (cmd.mode != KOX_MODE_NORMAL) cmd.timeout = KOX_TIMEOUT_INFINITE;
        if (k->flush_needed) {
            if (kox_errcode rc = kox_flush(base); rc != KOX_OK) return rc;
            k->flush_needed = 0;
        }
    }

    wire::build_command(&base->send_frm, control_byte(cmd.mode), wire_code, cmd.params);
    if (kox_frame_write_err(&base->send_frm)) return KOX_ERR_OUT_OF_MEMORY;
    if (kox_errcode rc = kox_send_frame(base); rc != KOX_OK) {
        k->pending = 0;
        k->flush_needed = 1;
        return rc;
    }
    k->expected_code = wire_code;
    k->pending = is_break ? 0 : 1;
    k->cmd_time_left = cmd.timeout;
    k->mode = is_break ? KOX_MODE_NORMAL : cmd.mode;
    return KOX_OK;
}

kox_errcode kox_send_slot(kox_protocol *p) {
    if (!p->base) return KOX_ERR_INVALID_API_CALL;
    Command cmd;
    if (!parse_command(&p->send_frm, &cmd)) return KOX_ERR_CALLED_INVALID_FRAME;
    return send_parsed(layer_of<KoxLayer>(p), cmd);
}

uint32_t charge(uint32_t budget, uint32_t elapsed) {
    if (budget == KOX_TIMEOUT_INFINITE) return budget;
    return budget > elapsed ? budget - elapsed : 0;
}

uint32_t add_time(uint32_t total, uint32_t elapsed) {
    uint32_t sum = total + elapsed;
    return sum < total ? KOX_TIMEOUT_INFINITE - 1 : sum;
}

// The command keeps running: a later receive call continues to wait for it.
kox_errcode keep_pending(KoxLayer *k, kox_errcode result) {
    k->pending = 1;
    k->flush_needed = 0;
    return result;
}

// The call's or the command's time is used up.
kox_errcode out_of_time(KoxLayer *k, kox_errcode call_result) {
    return k->cmd_time_left == 0 ? KOX_ERR_CMD_TIMEOUT : keep_pending(k, call_result);
}

// One lower receive with the response checker; its time is charged to the
// call (`timeout`), the command and the layer's recv_time.
kox_errcode receive_one(KoxLayer *k, uint32_t *timeout, wire::Response *r) {
    kox_protocol *p = &k->proto;
    uint32_t wait = *timeout < k->cmd_time_left ? *timeout : k->cmd_time_left;
    r->decoded = false;
    kox_errcode rc = kox_recv_frame(p->base, wait, wire::response_checker, r);
    if (kox_frame_write_err(r->payload)) return KOX_ERR_OUT_OF_MEMORY;
    uint32_t elapsed = p->base->recv_time;
    p->recv_time = add_time(p->recv_time, elapsed);
    k->cmd_time_left = charge(k->cmd_time_left, elapsed);
    *timeout = charge(*timeout, elapsed);
    return rc;
}

bool is_intermediate(const wire::Response &r) {
    return r.status == KOX_ERR_STATUS(r.code, wire::kIntermediateStatus);
}

// KOX_OK when a received frame answers the pending command.
kox_errcode match(const KoxLayer *k, kox_errcode rc, const wire::Response &r) {
    if (rc == KOX_ERR_PAYLOAD_FORMAT) return KOX_ERR_FRAMEFORMAT;
    if (rc != KOX_OK) return rc;
    // Accepted by the checker but not decoded: not a response to anything.
    if (!r.decoded) return KOX_ERR_FRAMEFORMAT;
    if (r.code != k->expected_code) return KOX_ERR_UNEXPECTED_FRAME;
    if (r.mode != wire::kNoMode && r.mode != k->mode) return KOX_ERR_UNEXPECTED_FRAME;
    if (is_intermediate(r) && k->mode == KOX_MODE_NORMAL) return KOX_ERR_UNEXPECTED_FRAME;
    return KOX_OK;
}

// Receives until a final response, or until the call's or the command's
// time is used up. Every exit that does not say otherwise leaves the
// command abandoned and the layers below to be flushed. With no time left
// nothing is read from below.
kox_errcode kox_recv_slot(kox_protocol *p, uint32_t timeout) {
    KoxLayer *k = layer_of<KoxLayer>(p);
    if (!k->pending || !p->base) return KOX_ERR_INVALID_API_CALL;
    k->pending = 0;
    k->flush_needed = 1;
    p->recv_time = 0;
    wire::Response r{};
    r.payload = &p->recv_frm;
    kox_frame_write_start(r.payload);

    // What the call answers when its time runs out: an intermediate
    // response received in the meantime stays the answer.
    kox_errcode waiting = KOX_ERR_TIMEOUT;
    for (;;) {
        if (timeout == 0 || k->cmd_time_left == 0) return out_of_time(k, waiting);
        kox_errcode rc = receive_one(k, &timeout, &r);
        if (rc == KOX_ERR_TIMEOUT) return out_of_time(k, waiting);
        if (kox_errcode status = match(k, rc, r); status != KOX_OK) return status;
        if (!is_intermediate(r)) break;
        waiting = r.status;
    }
    k->pending = (k->mode == KOX_MODE_REPEAT && r.mode == wire::kNoMode) ? 1 : 0;
    k->flush_needed = 0;
    return r.status;
}

} // namespace

namespace reader {

// The send slot, which only this file installs, tells the layer as surely as
// layer_if does and costs less on the path of every command (the destroy
// slot's compare made a command through the shared library 5 ns slower).
bool sends_commands(const kox_protocol *p) {
    return p->protocol_id == KOX_PROTOCOL_KOX && p->send_frame == kox_send_slot;
}

kox_errcode send_command(kox_protocol *p, const Command &cmd) {
    kox_errcode rc = send_parsed(layer_of<KoxLayer>(p), cmd);
    kox_frame_write_start(&p->send_frm);
    return rc;
}

} // namespace reader
} // namespace kox

KOX_API kox_protocol *kox_create_kox(void) {
    auto *k = kox::layer_new<kox::KoxLayer>(KOX_PROTOCOL_KOX);
    if (!k) return nullptr;
    k->proto.send_frame = kox::kox_send_slot;
    k->proto.recv_any_frame = kox::kox_recv_slot;
    return &k->proto;
}
