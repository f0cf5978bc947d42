// The monitor record and the operations its parts share: log location and
// file (log_file.cpp), event rendering (render.cpp), the layer itself
// (monitor_layer.cpp).
#pragma once

#include "kox_protocol.h"

#include <cstdint>
#include <cstdio>

namespace kox::monitor {

// Every path the monitor builds fits into this many bytes, NUL included.
constexpr size_t kMaxPath = 260;

enum class LogMode : uint8_t { Default = 0, Enabled = 1, Disabled = 2 };

struct Monitor {
    kox_protocol proto;
    FILE *log_file;
    int64_t ref_time; // ms since the epoch of the last open, close or logged send; 0 before
    int64_t now;      // time of the latest clock reading
    uint32_t next_anchor;
    int64_t clock_offset; // wall clock at creation minus the tick count, + 2^32 per wrap
    char *log_path;       // configured location, or null
    LogMode log_mode;
    uint32_t annotation_depth;
    int64_t file_opened;  // event time at which log_file was opened
    kox_frame io_id;      // scratch frame for kox_get_io_id, kept to avoid an allocation per event
    int64_t shown_second; // the second whose local "%H:%M:%S" is in shown_clock; -1: none
    char shown_clock[16];
};

// The first monitor at or below `stack`, following base links; null if none.
Monitor *find_monitor(kox_protocol *stack);

// The pool variable that texts handed to the caller go into: the pool that
// block `pool` belongs to, or the stack's own pool when `pool` is null.
inline kox_mempool **text_pool(kox_protocol *stack, kox_mempool *pool) {
    return pool ? pool->owner : &stack->mempool;
}

// Event time now (ms since the epoch): the wall clock at creation advanced
// by the tick count; a wrap of the tick count since the last reading is
// carried into clock_offset. Sets `now`.
int64_t read_clock(Monitor *m);
// The same reading without changing the monitor.
int64_t peek_clock(const Monitor *m);

// Refreshes the time zone and reads "KOX_LOGS".
LogMode read_log_mode();

// Writes the log path for a time (seconds since the epoch) into `path`;
// false when the mode is disabled or no path can be formed.
bool log_path_for_time(Monitor *m, int64_t seconds, char (&path)[kMaxPath]);

// Makes sure the right log file is open for an event at `event_time` (ms);
// false when none is, and then nothing must be written.
bool ensure_log_file(Monitor *m, int64_t event_time);

void close_log_file(Monitor *m);

} // namespace kox::monitor
