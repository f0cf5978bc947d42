// What the command functions reach of the reader protocol layer directly
// when only objects that hand frames on lie between the caller's object and
// the layer (core/protocol.h: sending_object). The call has the effect of
// kox_send_frame on the layer, without the command frame in its send_frm
// (which a send leaves empty anyway). Answers come back through the
// pass-through receive, which already goes straight to the layer.
#pragma once

#include "protocol/command_frame.h"

#include "kox_protocol.h"

namespace kox::reader {

// True for a reader protocol layer whose send slot is its own.
bool sends_commands(const kox_protocol *p);

// kox_send_frame on the opened layer `p` with `cmd` as its command frame;
// the frame itself is never written. Same results, same wire frame below.
kox_errcode send_command(kox_protocol *p, const Command &cmd);

} // namespace kox::reader
