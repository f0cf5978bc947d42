// The monitor record and the operations its parts share: log location
// (log_file.cpp), writing whole lines (log_writer.cpp), event rendering
// (render.cpp), the layer itself (monitor_layer.cpp).
#pragma once

#include "core/owned_text.h"
#include "host/clock.h"
#include "host/paths.h"
#include "monitor/line_tail.h"
#include "monitor/log_batch.h"

#include "kox_frame.h"
#include "kox_protocol.h"

#include <cstdint>

namespace kox::monitor {

// Every path the monitor builds fits into this many bytes, NUL included.
using host::kMaxPath;

// retry_at of a monitor whose file failed: no file until the day changes,
// the monitor is opened again or the log path is set.
constexpr int64_t kFileFailed = INT64_MAX;
// One wrap of the 32-bit tick count, in ms.
constexpr int64_t kTickWrap = int64_t(1) << 32;

// Room for the local time of day of event lines, "%H:%M:%S" and its NUL.
constexpr size_t kShownClockSize = 16;

// Room for the time and delay part of a line head (render.cpp).
constexpr size_t kShownTimeSize = 64;

// The time and delay part of the line head rendered last, for its event time
// and delay: lines logged within the same millisecond share it. len 0: none.
struct ShownTime {
    int64_t time;
    int64_t delay;
    size_t len;
    char text[kShownTimeSize];
};

// The rendered link of the command logged last (render.cpp); len 0: none.
struct LastCommand {
    uint32_t code;
    size_t len;
    char text[256];
};

// Event times [from, until) (ms since the epoch) of one day number; empty
// when from == until.
struct DayRange {
    int64_t from;
    int64_t until;
};

// A frame the record owns, released with it.
struct OwnedFrame {
    OwnedFrame() = default;
    OwnedFrame(const OwnedFrame &) = delete;
    OwnedFrame &operator=(const OwnedFrame &) = delete;
    ~OwnedFrame() { kox_frame_deinit(&frame); }
    kox_frame frame{};
};

enum class LogMode : uint8_t { Default = 0, Enabled = 1, Disabled = 2 };

// Made with layer_new<Monitor>: fields without an initialiser start at 0,
// the owned ones release themselves when the record is destroyed.
struct Monitor {
    kox_protocol proto;
    int log_fd = -1;  // the open log file (O_APPEND), -1 when none
    int64_t ref_time; // ms since the epoch of the last open, close or logged send; 0 before
    int64_t now;      // time of the latest clock reading
    uint32_t next_anchor;
    int64_t clock_offset; // wall clock at creation minus the tick count, + 2^32 per wrap
    OwnedText log_path;   // configured location, or empty
    LogMode log_mode;
    uint32_t annotation_depth;
    int64_t file_opened; // event time at which log_fd was opened
    OwnedFrame io_id;    // scratch frame for kox_get_io_id, kept to avoid an allocation per event
    int64_t shown_second = -1; // the second whose local "%H:%M:%S" is in shown_clock; -1: none
    char shown_clock[kShownClockSize];
    size_t shown_clock_len;
    ShownTime shown_time;
    LastCommand last_command;
    LineTail send_tail;   // rest of the send line logged last (line_tail.h)
    LineTail recv_tail;   // rest of the receive line logged last
    int32_t zone_west;    // the local zone's standard offset, seconds west of UTC
    DayRange known_day;   // the day on_same_day found last
    LogBatch batch;       // lines not yet written
    size_t events_end;    // bytes of the batch through its last event line
    int64_t retry_at;     // no file is tried for events before this time; 0: none pending
    uint32_t retry_day;   // day number of the failure that set retry_at
    int64_t idle_until;   // events before this time can only fail to log (idle()); 0: none
    int64_t window_start; // start of the current write window (log_writer.cpp)
    uint32_t window_writes;
    bool gathering;           // the last window was busy: lines are gathered
    bool answer_due;          // the latest line is a command whose answer follows
    uint64_t file_size;       // size of the open file as last seen, plus what went out since
    uint64_t reserved_end;    // the open file's space is reserved up to here (log_writer.cpp)
    uint64_t size_limit;      // a file this large is continued in the next part; 0: no limit
    uint64_t day_limit;       // a device's log stops for the day at this many bytes; 0: none
    uint64_t earlier_parts;   // bytes of the day's parts before the open one
    uint32_t part;            // part number of the open file, 1 for the plain name
    char open_path[kMaxPath]; // path of the open file
};

// The monitor's destroy slot, which marks its records (layer_if).
kox_errcode monitor_destroy(kox_protocol *p);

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
// Inline, as the monitor's slots and the log file's idle check read it on
// every command.
inline int64_t read_clock(Monitor *m) {
    int64_t t = m->clock_offset + host::tick_ms();
    if (t < m->now) {
        m->clock_offset += kTickWrap;
        t += kTickWrap;
    }
    m->now = t;
    return t;
}
// The same reading without changing the monitor.
inline int64_t peek_clock(const Monitor *m) {
    int64_t t = m->clock_offset + host::tick_ms();
    return t < m->now ? t + kTickWrap : t;
}

// Refreshes the time zone and reads "KOX_LOGS".
LogMode read_log_mode();
// The standard (not daylight saving) offset of the local zone, seconds west
// of UTC, taken once so that no event reads the zone again.
int32_t standard_zone_west();
// Day number of an event time with the zone's standard offset.
uint32_t day_number(const Monitor *m, int64_t ms);
// Whether two event times have the same day number; the range of the day
// last found is kept, so that most events need no division.
bool on_same_day(Monitor *m, int64_t a, int64_t b);

// A log path and the length of its leading part that the user chose (home
// or configured directory); the rest is named by the library.
struct LogPath {
    char text[kMaxPath];
    size_t trusted_len;
};

// The log path for a time (seconds since the epoch); false when the mode is
// disabled or no path can be formed.
bool log_path_for_time(Monitor *m, int64_t seconds, LogPath *path);

// Makes sure the right log file is open for an event at `event_time` (ms);
// false when none is, and then nothing must be written. A failed attempt is
// not repeated for about a second unless the day changes. `create_dirs`
// (the enabled mode's open) makes the missing directories.
bool ensure_log_file(Monitor *m, int64_t event_time, bool create_dirs = false);
// Forgets a failed attempt, so that the next event tries a file again.
void forget_failure(Monitor *m);
// After a failure at `t`: no file is tried for events before `retry_at` on
// the day of `t` (kFileFailed: until the day changes).
void remember_failure(Monitor *m, int64_t t, int64_t retry_at);
// True while no file is open and none will be tried yet, by a reading of the
// cheap clock: such an event is not logged and needs no other clock reading.
// Without a log directory this keeps the default mode at the cost of the
// disabled one, and the directory is still looked for about once a second.
inline bool idle(const Monitor *m) {
    if (m->idle_until == 0) return false;
    int64_t t = m->clock_offset + host::tick_bound_ms();
    if (t < m->now) t += kTickWrap;
    return t < m->idle_until;
}

// Writes what is pending and closes the file.
void close_log_file(Monitor *m);

} // namespace kox::monitor
