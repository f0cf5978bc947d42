// Rendering of event lines: line head, status and command links, payload
// bytes, escaped text. Lines are rendered into the monitor's batch of
// pending lines (log_batch.h) and written out by log_writer.cpp.
#pragma once

#include "monitor/monitor.h"

#include "monitor/log_batch.h"

#include "kox_frame.h"

namespace kox::monitor {

// Writes `text` with '&', '<' and '>' replaced by entities (and '"' when
// `in_attribute`).
void write_escaped(LogBatch &b, const char *text, bool in_attribute = false);

// Writes "%H:%M:%S.mmm" of `t` (ms since the epoch) in local time.
void write_time_of_day(Monitor *m, int64_t t);

// Starts an event line of class `kind` for time `t`: paragraph with the next
// anchor as id, a link to itself with the time and the delay since ref_time.
void write_line_head(Monitor *m, const char *kind, int64_t t);
// Ends the line begun by write_line_head at event time `t` and hands it to
// the writer; `command_open`: a command whose answer is still to come.
void end_line(Monitor *m, int64_t t, bool command_open = false);

// Nothing for KOX_OK; the catalogue name linked to its page, or the number.
void write_status(LogBatch &b, kox_errcode code);
// The command's catalogue name linked to its page, or its number.
void write_command(LogBatch &b, uint32_t code);
// "<span class="to">(<label>: s.mmms)</span>" for a timeout in ms.
void write_timeout(LogBatch &b, const char *label, uint32_t ms);
// The remaining bytes of `r` as upper-case hex separated by spaces.
void write_hex_bytes(LogBatch &b, kox_frame_reader *r);
// The remaining bytes of `r` in a payload span.
void write_payload(LogBatch &b, kox_frame_reader *r);

} // namespace kox::monitor
