#include "exchange/payload.h"

#include "kox_cmd.h"
#include "kox_frame.h"

#include <cstring>

namespace kox::drv {

// The payload is the whole of recv_frm: a length check and one copy, the
// same outcome as a frame reader's variable read followed by its end test.
bool copy_payload(kox_protocol *stack, void *resp, uint32_t resp_size, uint32_t *resp_len) {
    const kox_frame &payload = stack->recv_frm;
    if (kox_frame_write_err(&payload)) return false;
    const uint32_t room = resp ? resp_size : 0;
    const uint32_t n = payload.len < room ? payload.len : room;
    if (n) std::memcpy(resp, payload.data, n);
    if (n != payload.len) return false;
    if (resp_len) *resp_len = n;
    return true;
}

uint32_t frame_mode(int legacy_mode) {
    switch (legacy_mode) {
    case 1: return KOX_MODE_REPEAT;
    case 2: return KOX_MODE_CONTINUOUS;
    default: return KOX_MODE_NORMAL;
    }
}

} // namespace kox::drv
