// Writing the monitor's finished lines to its log file: whole lines only,
// one write(2) per batch on an O_APPEND descriptor, never past the file
// size limit, and gathered while commands come fast.
#pragma once

#include "monitor/monitor.h"

namespace kox::monitor {

// After a finished line at event time `t`. While few writes have been made
// in the current 200 ms window every line goes out at once; beyond that,
// lines wait until the window has passed or 128 KiB are pending, and then
// go out together. `command_open`: the line is a command whose answer
// follows, so a gathered batch waits for it.
void line_finished(Monitor *m, int64_t t, bool command_open);

// Writes every finished line now. False when the file failed: the lines
// that could not be written whole are dropped, the file is closed and the
// monitor stops writing to it (retry_at = kFileFailed).
bool write_pending(Monitor *m);
// Writes the finished lines through the latest event line (not a block
// start that follows it), so that the latest anchor is in the file.
void write_event_lines(Monitor *m);

} // namespace kox::monitor
