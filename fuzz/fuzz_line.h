// A bottom layer for fuzz targets: plays back one input as one arrival;
// once the input is used up every receive times out.
#pragma once

#include "kox_protocol.h"

#include <cstddef>
#include <cstdint>

namespace kox_fuzz {

struct Line {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;
};

inline Line g_line;

// Every arrival is the whole rest of the input, as one report.
inline kox_errcode line_recv_any_frame(kox_protocol *p, uint32_t timeout) {
    kox_frame_write_start(&p->recv_frm);
    if (g_line.pos == g_line.size) {
        p->recv_time = timeout;
        return KOX_ERR_TIMEOUT;
    }
    kox_frame_write(&p->recv_frm, g_line.data + g_line.pos, uint32_t(g_line.size - g_line.pos));
    g_line.pos = g_line.size;
    p->recv_time = 0;
    return KOX_OK;
}

inline kox_errcode line_send_frame(kox_protocol *) {
    return KOX_OK;
}

inline kox_protocol *line_create() {
    kox_protocol *p = kox_create_custom(0);
    if (!p) return nullptr;
    p->send_frame = line_send_frame;
    p->recv_any_frame = line_recv_any_frame;
    p->recv_frame = nullptr;
    p->flush = [](kox_protocol *) -> kox_errcode { return KOX_OK; };
    return p;
}

} // namespace kox_fuzz
