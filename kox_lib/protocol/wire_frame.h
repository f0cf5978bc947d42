// The reader protocol's wire frames: building a command frame for the
// reader and deciding, byte by byte, when a response frame is complete.
#pragma once

#include "kox_protocol.h"

#include <cstdint>
#include <span>

namespace kox::wire {

// Control byte bits, both directions.
constexpr uint8_t kRepeatBit = 0x01;
constexpr uint8_t kContinuousBit = 0x02;
constexpr uint8_t kProtocolBit = 0x04; // set in every frame
constexpr uint8_t kLongLengthBit = 0x08;
constexpr uint8_t kReservedBits = 0x30; // clear in every response
constexpr uint8_t kStatusBit = 0x80;

// Commands always carry a two-byte length.
constexpr uint8_t kControlNormal = kProtocolBit | kLongLengthBit;
constexpr uint8_t kControlRepeat = kControlNormal | kRepeatBit;
constexpr uint8_t kControlContinuous = kControlNormal | kContinuousBit;

// Status byte of an intermediate response of a command that still runs.
constexpr uint8_t kIntermediateStatus = 0x40;

// Decoded mode of a response that carries no (or both) mode bits.
constexpr uint32_t kNoMode = 0;

// What the response checker learned from a frame. `decoded` stays false for
// frames it accepts without decoding them (reserved control bits, or a
// status flag without a status byte): such a frame is never a response.
struct Response {
    uint32_t code;
    kox_errcode status;
    uint32_t mode; // KOX_MODE_CONTINUOUS, KOX_MODE_REPEAT or kNoMode
    kox_frame *payload;
    bool decoded;
};

// Completion checker for response frames; `context` is a Response whose
// payload frame receives the payload once the frame is complete (a null
// payload frame: the frame is only decoded).
int response_checker(kox_frame *frame, void *context);

// Replaces `out` by the wire frame; the caller tests kox_frame_write_err.
void build_command(kox_frame *out, uint8_t control, uint16_t code, std::span<const uint8_t> params);

} // namespace kox::wire
