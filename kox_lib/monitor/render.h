// Rendering of event lines: line head, status and command links, payload
// bytes, timeouts. Lines are rendered through a LineOut into the monitor's
// batch of pending lines and written out by log_writer.cpp.
#pragma once

#include "monitor/line_out.h"
#include "monitor/monitor.h"

#include "kox_errcode.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kox::monitor {

// The kinds of event lines, which are also their classes in the page.
enum class EventKind : uint8_t { Open, Close, Send, Recv, Break };
constexpr size_t kEventKinds = 5;

// The command's own timeout (send lines) or the receive's (recv lines).
enum class TimeoutKind : uint8_t { Command, Poll };

// Writes "%H:%M:%S.mmm" of `t` (ms since the epoch) in local time.
void write_time_of_day(Monitor *m, LineOut &out, int64_t t);

// Starts an event line of `kind` for time `t`: paragraph with the next
// anchor as id, a link to itself with the time and the delay since ref_time.
void write_line_head(Monitor *m, LineOut &out, EventKind kind, int64_t t);
// Ends the line begun by write_line_head at event time `t` and hands it to
// the writer; `command_open`: a command whose answer is still to come.
void end_line(Monitor *m, LineOut &out, int64_t t, bool command_open = false);

// Nothing for KOX_OK; the catalogue name linked to its page, or the number.
void write_status(LineOut &out, kox_errcode code);
// The command's catalogue name linked to its page, or its number.
void write_command(Monitor *m, LineOut &out, uint32_t code);
// "<span class="to">(Cmd Timeout: s.mmms)</span>" (or Poll Timeout) for a
// timeout in ms.
void write_timeout(LineOut &out, TimeoutKind kind, uint32_t ms);
// The bytes in a payload span.
void write_payload(LineOut &out, std::span<const uint8_t> bytes);

} // namespace kox::monitor
