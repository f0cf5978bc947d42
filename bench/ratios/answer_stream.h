// The answer of a reader inside the process, handed to the reader protocol
// layer as a byte stream: as many bytes as its frame checker asks for at a
// time, as a serial line would deliver them.
#pragma once

#include "kox_lib.h"

#include <cstdint>

namespace kox_ratio {

template <uint32_t Capacity>
struct AnswerStream {
    uint8_t bytes[Capacity];
    uint32_t len = 0, pos = 0;

    // Starts a new answer of `n` bytes, written to `bytes` by the caller.
    void start(uint32_t n) {
        len = n;
        pos = 0;
    }

    // The receive slot's work: KOX_ERR_TIMEOUT once the answer is used up.
    kox_errcode deliver(kox_protocol *p, kox_frame_checker checker, void *context) {
        p->recv_time = 0;
        for (;;) {
            int need = checker(&p->recv_frm, context);
            if (need == 0) return KOX_OK;
            if (need < 0) return KOX_ERR_PAYLOAD_FORMAT;
            uint32_t left = len - pos;
            if (left == 0) return KOX_ERR_TIMEOUT;
            uint32_t n = uint32_t(need) < left ? uint32_t(need) : left;
            kox_frame_write(&p->recv_frm, bytes + pos, n);
            pos += n;
        }
    }

    // The flush slot's work: what is left of the answer is dropped.
    void drop() { pos = len; }
};

} // namespace kox_ratio
