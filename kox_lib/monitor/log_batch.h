// Lines rendered for the log file and not yet written. Rendering appends to
// the line begun last (through LineOut, line_out.h); only finished lines are
// ever written, so the file never holds half a line of ours.
#pragma once

#include <cstddef>

namespace kox::monitor {

// Owns its memory, which is released with it (or by batch_free).
struct LogBatch {
    LogBatch() = default;
    LogBatch(const LogBatch &) = delete;
    LogBatch &operator=(const LogBatch &) = delete;
    ~LogBatch();

    char *data = nullptr;
    size_t len = 0; // bytes of finished lines plus the line being rendered
    size_t cap = 0;
    size_t line_start = 0; // where the line being rendered begins
    bool broken = false;   // an append found no memory: the current line is dropped
};

// Makes room for `n` more bytes; false (and the line marked broken) when the
// memory cannot be had.
bool batch_reserve(LogBatch &b, size_t n);

inline void batch_begin_line(LogBatch &b) {
    b.line_start = b.len;
    b.broken = false;
}
// Finishes the current line; a broken one is taken back whole.
inline void batch_end_line(LogBatch &b) {
    if (b.broken) b.len = b.line_start;
    b.line_start = b.len;
    b.broken = false;
}

// Bytes of finished lines.
inline size_t batch_pending(const LogBatch &b) {
    return b.line_start;
}

// Drops the first `n` bytes (written or given up).
void batch_consume(LogBatch &b, size_t n);
void batch_free(LogBatch &b);

} // namespace kox::monitor
