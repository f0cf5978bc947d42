// What the command functions reach of the reader protocol layer directly
// when only objects that hand frames on lie between the caller's object and
// the layer (core/protocol.h: sending_object, receiving_object). Each call
// has the effect of the dispatching operation on the layer, without the
// command frame in its send_frm (which a send leaves empty anyway).
#pragma once

#include "protocol/command_frame.h"

#include "kox_protocol.h"

namespace kox::reader {

// True for a reader protocol layer whose send (receive) slot is its own.
bool sends_commands(const kox_protocol *p);
bool receives_responses(const kox_protocol *p);

// kox_send_frame on the opened layer `p` with `cmd` as its command frame;
// the frame itself is never written. Same results, same wire frame below.
kox_errcode send_command(kox_protocol *p, const Command &cmd);
// kox_recv_any_frame on the opened layer `p`, then its recv_frm (the
// payload, or what it held before a receive that read nothing) copied into
// `payload` (the caller's recv_frm); KOX_ERR_OUT_OF_MEMORY when that fails.
kox_errcode receive_into(kox_protocol *p, uint32_t timeout, kox_frame *payload);

} // namespace kox::reader
