// A reader inside the process made with the public interface only
// (kox_create_custom), as the bottom layer of a standard stack: it answers
// Sys.GetInfo with a 41-byte record and echoes every other command's
// parameters. Used through the shared library as applications link it.
#pragma once

#include "answer_stream.h"

#include "kox_lib.h"

#include <cstdlib>
#include <cstring>

namespace kox_ratio {

inline constexpr uint16_t kGetInfo = 0x0004;
inline constexpr uint16_t kEcho = 0x0A0A; // the reader answers with the parameters
inline constexpr uint32_t kMaxPayload = 16384;

// The reader's pending answer; one reader at a time.
inline AnswerStream<kMaxPayload + 8> g_answer;

inline uint8_t g_info[KOX_SYS_INFO_LEN];

// What the reader does with one wire frame: the answer, header and payload.
inline uint32_t reader_answer(const uint8_t *wire, uint32_t wire_len, uint8_t *out) {
    uint16_t code = uint16_t(wire[1] << 8 | wire[2]);
    uint32_t n = wire[3] | uint32_t(wire[4]) << 8;
    if (n != wire_len - 5) return 0;
    const uint8_t *payload = code == kGetInfo ? g_info : wire + 5;
    uint32_t len = code == kGetInfo ? KOX_SYS_INFO_LEN : n;
    out[0] = 0x0C; // two-byte length
    out[1] = uint8_t(code >> 8);
    out[2] = uint8_t(code);
    out[3] = uint8_t(len);
    out[4] = uint8_t(len >> 8);
    memcpy(out + 5, payload, len);
    return len + 5;
}

inline kox_errcode reader_send(kox_protocol *p) {
    g_answer.start(reader_answer(p->send_frm.data, p->send_frm.len, g_answer.bytes));
    return g_answer.len ? KOX_OK : KOX_ERR_WRITE_IO;
}

inline kox_errcode reader_recv(kox_protocol *p, uint32_t, kox_frame_checker checker,
                               void *context) {
    return g_answer.deliver(p, checker, context);
}

inline kox_errcode reader_flush(kox_protocol *) {
    g_answer.drop();
    return KOX_OK;
}

// The reader layer, closed (null when memory is short); the stack it is
// set into owns it.
inline kox_protocol *create_reader() {
    for (uint8_t i = 0; i < KOX_SYS_INFO_LEN; ++i) g_info[i] = i;
    kox_protocol *reader = kox_create_custom(3);
    if (!reader) return nullptr;
    reader->send_frame = reader_send;
    reader->recv_frame = reader_recv;
    reader->recv_any_frame = nullptr;
    reader->flush = reader_flush;
    return reader;
}

// An opened standard stack with logging disabled over the reader; without
// its monitor when `monitor` is false. Null when it could not be made.
inline kox_protocol *open_stack(bool monitor = true) {
    setenv("KOX_LOGS", "disabled", 1);
    kox_protocol *stack = kox_create();
    kox_protocol *reader = create_reader();
    if (!stack || !reader) return nullptr;
    if (!monitor) kox_suppress_monitoring(stack);
    if (kox_set_io(stack, reader) != KOX_OK || kox_open(stack) != KOX_OK) {
        kox_destroy(stack);
        return nullptr;
    }
    return stack;
}

} // namespace kox_ratio
