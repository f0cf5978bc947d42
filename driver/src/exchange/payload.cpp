#include "exchange/payload.h"

#include "kox_cmd.h"
#include "kox_frame.h"

bool kox_drv_copy_payload(kox_protocol *stack, void *resp, uint32_t resp_size, uint32_t *resp_len) {
    kox_frame_reader reader;
    kox_frame_reader_start(&reader, &stack->recv_frm);
    uint32_t count = 0;
    kox_frame_read_var(&reader, resp, resp ? resp_size : 0, &count);
    if (kox_frame_read_err(&reader) || !kox_frame_read_eof(&reader)) return false;
    if (resp_len) *resp_len = count;
    return true;
}

uint32_t kox_drv_frame_mode(int legacy_mode) {
    switch (legacy_mode) {
    case 1:
        return KOX_MODE_REPEAT;
    case 2:
        return KOX_MODE_CONTINUOUS;
    default:
        return KOX_MODE_NORMAL;
    }
}
