#include "monitor/log_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kox::monitor {
namespace {

// Writes made at once per window; a command every few milliseconds (any
// real reader) stays below this and is never held back.
constexpr uint32_t kPromptWrites = 16;
constexpr int64_t kWindowMs = 200;
constexpr size_t kWriteAtSize = 128 * 1024;
// Held back even in the middle of a command no further than this.
constexpr size_t kMostPending = 1024 * 1024;

// Bytes that may still be appended to a file of `size` bytes before the
// process's file size limit; writing past it would raise SIGXFSZ.
uint64_t room_below_size_limit(uint64_t size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur > size ? limit.rlim_cur - size : 0;
}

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
    if (ahead > len && fallocate(m->log_fd, FALLOC_FL_KEEP_SIZE, off_t(at), off_t(ahead)) == 0) {
        m->reserved_end = at + ahead;
        return true;
    }
    if (fallocate(m->log_fd, FALLOC_FL_KEEP_SIZE, off_t(at), off_t(len)) == 0) {
        m->reserved_end = at + len;
        return true;
    }
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return false;
    m->reserved_end = UINT64_MAX; // not asked again for this file
    return true;
}

// A write cut short: its bytes are taken back when nothing was appended
// behind them, so the file still ends with a whole line.
void take_back(int fd, size_t written) {
    off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end >= off_t(written) && fstat(fd, &st) == 0 && st.st_size == end)
        (void)ftruncate(fd, end - off_t(written));
}

ssize_t write_once(int fd, std::span<const char> bytes) {
    ssize_t w;
    do {
        w = write(fd, bytes.data(), bytes.size());
    } while (w < 0 && errno == EINTR);
    return w;
}

void stop_writing(Monitor *m) {
    m->batch.len = 0;
    m->events_end = 0;
    batch_end_line(m->batch);
    if (m->log_fd >= 0) close(m->log_fd);
    m->log_fd = -1;
    remember_failure(m, m->now, kFileFailed);
}

} // namespace

// Writes the first `pending` bytes of the batch (whole lines).
bool write_lines(Monitor *m, size_t pending) {
    if (pending == 0 || m->log_fd < 0) return m->log_fd >= 0;
    ++m->window_writes;
    struct stat st {};
    if (fstat(m->log_fd, &st) != 0) {
        stop_writing(m);
        return false;
    }
    uint64_t size = uint64_t(st.st_size);
    std::span<const char> lines(m->batch.data, pending);
    uint64_t room = room_below_size_limit(size);
    size_t n = whole_lines_within(lines, room);
    if (n == 0 || !reserve_space(m, size, n, room)) {
        stop_writing(m);
        return false;
    }
    ssize_t w = write_once(m->log_fd, lines.first(n));
    if (w != ssize_t(n)) {
        if (w > 0) take_back(m->log_fd, size_t(w));
        stop_writing(m);
        return false;
    }
    m->file_size = size + n;
    batch_consume(m->batch, n);
    m->events_end = m->events_end > n ? m->events_end - n : 0;
    if (n < pending) { // the rest does not fit below the size limit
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
