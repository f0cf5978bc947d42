// Wire frames of the reader protocol. The response checker is called by
// the transport with the bytes received so far and answers how many more it
// needs, so a stream transport reads exactly one frame and no further.
#include "protocol/wire_frame.h"

#include "kox_cmd.h"

namespace kox::wire {
namespace {

// The layer's match() compares the mode only when it is not kNoMode, and in repeat mode a final
// response with kNoMode keeps the command pending.
uint32_t decode_mode(uint8_t control) {
    switch (control & (kRepeatBit | kContinuousBit)) {
    case kRepeatBit:
        return KOX_MODE_REPEAT;
    case kContinuousBit:
        return KOX_MODE_CONTINUOUS;
    default:
        return kNoMode;
    }
}

// Two status values become general errors without the command code; the others, the intermediate
// status among them, are combined with it.
kox_errcode status_word(uint32_t code, uint8_t status) {
    if (status == 0x41) return KOX_ERR_UNSUPPORTED_COMMAND;
    if (status == 0x42) return KOX_ERR_COMMAND_DENIED;
    return KOX_ERR_STATUS(code, status);
}

} // namespace

int response_checker(kox_frame *frame, void *context) {
    auto *r = static_cast<Response *>(context);
    r->decoded = false;
    if (kox_frame_write_err(frame)) return -1;
    const uint8_t *b = frame->data;
    uint32_t have = frame->len;
    if (have == 0) return 1;

    uint8_t control = b[0];
    if (!(control & kProtocolBit) || (control & kReservedBits)) return 0;
    r->mode = decode_mode(control);

    uint32_t header = (control & kLongLengthBit) ? 5 : 4;
    if (have < header) return static_cast<int>(header - have);
    uint32_t code = (uint32_t{b[1]} << 8) | b[2];
    uint32_t len = (control & kLongLengthBit) ? (b[3] | (uint32_t{b[4]} << 8)) : b[3];
    uint32_t body = have - header;
    if (body < len) return static_cast<int>(len - body);
    if (body > len) return -1;

    const uint8_t *payload = b + header;
    if (control & kStatusBit) {
        if (len == 0) return 0;
        r->status = status_word(code, payload[0]);
        ++payload;
        --len;
    } else {
        r->status = KOX_OK;
    }
    r->code = code;
    if (r->payload) {
        kox_frame_write_start(r->payload);
        kox_frame_write(r->payload, payload, len);
    }
    r->decoded = true;
    return 0;
}

void build_command(kox_frame *out, uint8_t control, uint16_t code,
                   std::span<const uint8_t> params) {
    auto params_len = static_cast<uint32_t>(params.size());
    kox_frame_write_start(out);
    uint8_t *h = kox_frame_write_buf(out, 5);
    if (!h) return;
    h[0] = control;
    h[1] = static_cast<uint8_t>(code >> 8);
    h[2] = static_cast<uint8_t>(code);
    // Only 16 bits of the length are kept; admit() refuses longer parameters beforehand.
    h[3] = static_cast<uint8_t>(params_len);
    h[4] = static_cast<uint8_t>(params_len >> 8);
    if (params_len) kox_frame_write(out, params.data(), params_len);
}

} // namespace kox::wire
