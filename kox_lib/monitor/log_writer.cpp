#include "monitor/log_writer.h"

#include "core/alloc.h"
#include "monitor/log_os.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace kox::monitor {
namespace {

// Writes made at once per window; a command every few milliseconds (any
// real reader) stays below this and is never held back.
constexpr uint32_t kPromptWrites = 16;
constexpr int64_t kWindowMs = 200;
constexpr size_t kWriteAtSize = 128 * 1024;
// Held back even in the middle of a command no further than this.
constexpr size_t kMostPending = 1024 * 1024;

// The longest run of whole lines at the start of `lines` that fits `room`.
size_t whole_lines_within(std::span<const char> lines, uint64_t room) {
    if (lines.size() <= room) return lines.size();
    for (size_t n = size_t(room); n > 0; --n)
        if (lines[n - 1] == '\n') return n;
    return 0;
}

// Space for the bytes [at, at + len) is taken before the first of them is
// written, so that a full disk refuses the batch instead of cutting a line.
// Space for the next batches of that size is taken with it (up to 8 of them,
// at most 1 MiB, not beyond `room`), so that most batches find theirs taken
// already; a file keeps at most that much reserved past its end. File
// systems without preallocation answer otherwise and are written to directly.
bool reserve_space(Monitor *m, uint64_t at, size_t len, uint64_t room) {
    if (at + len <= m->reserved_end) return true;
    constexpr uint64_t kAheadBatches = 8;
    constexpr uint64_t kMostAhead = 1024 * 1024;
    uint64_t ahead = std::min({kAheadBatches * len, kMostAhead, room});
    if (ahead > len && os::reserve(m->log_fd, at, ahead) == os::Reservation::Made) {
        m->reserved_end = at + ahead;
        return true;
    }
    os::Reservation made = os::reserve(m->log_fd, at, len);
    if (made == os::Reservation::Made) {
        m->reserved_end = at + len;
        return true;
    }
    if (made == os::Reservation::NoSpace) return false;
    m->reserved_end = UINT64_MAX; // not asked again for this file
    return true;
}

// Bytes the device's log may still take today, its earlier parts counted.
// Event lines stay below the bound, so that a log below it has not had its
// closing line yet.
uint64_t room_for_the_day(const Monitor *m, uint64_t size) {
    if (m->day_limit == 0) return UINT64_MAX;
    uint64_t used = m->earlier_parts + size;
    return used < m->day_limit ? m->day_limit - used : 0;
}

// The line that ends a log which reached its day's bound. Spaces inside it
// take the log to the bound exactly (they are less than the line that did
// not fit), so that a later opening finds the log at its bound and adds
// nothing, not even a second closing line.
void write_closing_line(Monitor *m, uint64_t size) {
    char text[160];
    int n = snprintf(text, sizeof text,
                     "<p class=\"stopped\">Logging stopped for today: this log reached its "
                     "limit of %llu bytes (kox_set_log_day_limit).",
                     static_cast<unsigned long long>(m->day_limit));
    if (n <= 0 || size_t(n) >= sizeof text) return;
    constexpr std::string_view kEnd = "</p>\n";
    const uint64_t left = m->day_limit - std::min(m->day_limit, m->earlier_parts + size);
    const size_t bare = size_t(n) + kEnd.size();
    const size_t len = left > bare && left - bare <= kMostPending ? size_t(left) : bare;
    auto *line = static_cast<char *>(mem_alloc(len));
    if (!line) return;
    std::memcpy(line, text, size_t(n));
    std::memset(line + n, ' ', len - bare);
    std::memcpy(line + len - kEnd.size(), kEnd.data(), kEnd.size());
    if (reserve_space(m, size, len, len)) (void)os::write_once(m->log_fd, {line, len});
    mem_free(line);
}

void stop_writing(Monitor *m) {
    m->batch.len = 0;
    m->events_end = 0;
    batch_end_line(m->batch);
    if (m->log_fd >= 0) os::close_file(m->log_fd);
    m->log_fd = -1;
    remember_failure(m, m->now, kFileFailed);
}

} // namespace

// Writes the first `pending` bytes of the batch (whole lines).
bool write_lines(Monitor *m, size_t pending) {
    if (pending == 0 || m->log_fd < 0) return m->log_fd >= 0;
    ++m->window_writes;
    uint64_t size = os::file_size(m->log_fd);
    if (size == UINT64_MAX) {
        stop_writing(m);
        return false;
    }
    std::span<const char> lines(m->batch.data, pending);
    uint64_t room = os::room_below_size_limit(size);
    const uint64_t day_room = room_for_the_day(m, size);
    const bool day_bound = day_room <= room;
    size_t n = whole_lines_within(lines, day_bound ? (day_room > 0 ? day_room - 1 : 0) : room);
    if (n == 0 && day_bound) {
        // A log below the bound gets the closing line; one at it has it.
        if (day_room > 0) write_closing_line(m, size);
        stop_writing(m);
        return false;
    }
    if (n == 0 || !reserve_space(m, size, n, room)) {
        stop_writing(m);
        return false;
    }
    int64_t w = os::write_once(m->log_fd, lines.first(n));
    if (w != int64_t(n)) {
        if (w > 0) os::take_back(m->log_fd, size_t(w));
        stop_writing(m);
        return false;
    }
    m->file_size = size + n;
    batch_consume(m->batch, n);
    m->events_end = m->events_end > n ? m->events_end - n : 0;
    if (n < pending) { // the rest does not fit below the size or the day's limit
        if (day_bound) write_closing_line(m, size + n);
        stop_writing(m);
        return false;
    }
    return true;
}

bool write_pending(Monitor *m) {
    return write_lines(m, batch_pending(m->batch));
}

void write_event_lines(Monitor *m) {
    write_lines(m, m->events_end);
}

void line_finished(Monitor *m, int64_t t, bool command_open) {
    m->answer_due = command_open;
    m->events_end = batch_pending(m->batch);
    if (t - m->window_start >= kWindowMs) {
        m->gathering = m->window_writes >= kPromptWrites;
        m->window_start = t;
        m->window_writes = 0;
    }
    size_t pending = batch_pending(m->batch);
    // After a busy window a command's send line waits for its answer.
    bool prompt = m->window_writes < kPromptWrites && !(m->gathering && command_open);
    bool gathered_enough = !command_open && pending >= kWriteAtSize;
    bool too_much = pending >= kMostPending;
    // A file with a size limit is continued in its next part at the next
    // event; it runs over the limit by one line at most.
    bool reaches_limit = m->size_limit != 0 && m->file_size + pending >= m->size_limit;
    if (prompt || gathered_enough || too_much || reaches_limit) write_pending(m);
}

} // namespace kox::monitor
