// Rendering of event lines: line head, status and command links, payload
// bytes, escaped text. Everything is written straight into the log file.
#pragma once

#include "monitor/monitor.h"

#include "kox_frame.h"

namespace kox::monitor {

// Writes `text` with '&', '<' and '>' replaced by entities (and '"' when
// `in_attribute`), through a small fixed buffer: no allocation.
void write_escaped(FILE *f, const char *text, bool in_attribute = false);

// Writes "%H:%M:%S.mmm" of `t` (ms since the epoch) in local time.
void write_time_of_day(Monitor *m, int64_t t);

// Starts an event line of class `kind` for time `t`: paragraph with the next
// anchor as id, a link to itself with the time and the delay since ref_time.
void write_line_head(Monitor *m, const char *kind, int64_t t);
// Ends the line and flushes the file, so that a live view sees whole lines.
void end_line(FILE *f);

// Nothing for KOX_OK; the catalogue name linked to its page, or the number.
void write_status(FILE *f, kox_errcode code);
// The command's catalogue name linked to its page, or its number.
void write_command(FILE *f, uint32_t code);
// "<span class="to">(<label>: s.mmms)</span>" for a timeout in ms.
void write_timeout(FILE *f, const char *label, uint32_t ms);
// The remaining bytes of `r` as upper-case hex separated by spaces.
void write_hex_bytes(FILE *f, kox_frame_reader *r);
// The remaining bytes of `r` in a payload span.
void write_payload(FILE *f, kox_frame_reader *r);

} // namespace kox::monitor
