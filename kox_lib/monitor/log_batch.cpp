/*
 * Grows the line buffer by doubling and, once bytes are written, moves what remains to the front,
 * so offsets count from data[0] again.
 */
#include "monitor/log_batch.h"

#include "core/alloc.h"

#include <cstring>

namespace kox::monitor {
namespace {

// Room for a command's lines many times over, and for the document head.
constexpr size_t kFirstCapacity = 64 * 1024;

} // namespace

bool batch_reserve(LogBatch &b, size_t n) {
    // After one failed append the later ones fail too, so a line with a gap is never kept.
    if (b.broken) return false;
    size_t need = b.len + n;
    size_t cap = b.cap ? b.cap : kFirstCapacity;
    while (cap < need) cap *= 2;
    if (cap != b.cap) {
        auto *grown = static_cast<char *>(mem_realloc(b.data, cap));
        if (!grown) {
            b.broken = true;
            return false;
        }
        b.data = grown;
        b.cap = cap;
    }
    return true;
}

void batch_consume(LogBatch &b, size_t n) {
    if (n >= b.len) {
        b.len = 0;
    } else {
        std::memmove(b.data, b.data + n, b.len - n);
        b.len -= n;
    }
    // The line start moves with the bytes: 80 becomes 50 when 30 are dropped.
    b.line_start = b.line_start > n ? b.line_start - n : 0;
}

void batch_free(LogBatch &b) {
    mem_free(b.data);
    b.data = nullptr;
    b.len = b.cap = b.line_start = 0;
    b.broken = false;
}

LogBatch::~LogBatch() {
    batch_free(*this);
}

} // namespace kox::monitor
