// Copying a response payload out of a stack.
#pragma once

#include "internal.h"

namespace kox::drv {

// Copies the payload in stack->recv_frm into resp (at most resp_size bytes;
// none when resp is null). True when it fitted whole: *resp_len (may be
// null) then receives its length. False for a longer payload: resp holds
// its first resp_size bytes and *resp_len is left as it was.
bool copy_payload(kox_protocol *stack, void *resp, uint32_t resp_size, uint32_t *resp_len);

// The legacy mode of kox_send_command as a command-frame mode: 1 and 2 are
// swapped on the way (1 repeat, 2 continuous), anything else is normal.
uint32_t frame_mode(int legacy_mode);

} // namespace kox::drv
