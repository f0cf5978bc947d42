#include "monitor/line_tail.h"

#include <cstring>

namespace kox::monitor {
namespace {

uint64_t word_at(const uint8_t *p) {
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}
uint32_t half_at(const uint8_t *p) {
    uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Whether the `n` bytes at `a` and `b` are the same: in words (the last one
// overlapping the one before), which beats a call for the few bytes of a
// command.
bool same_bytes(const uint8_t *a, const uint8_t *b, size_t n) {
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            if (word_at(a + i) != word_at(b + i)) return false;
        return word_at(a + n - 8) == word_at(b + n - 8);
    }
    if (n >= 4) return half_at(a) == half_at(b) && half_at(a + n - 4) == half_at(b + n - 4);
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

} // namespace

bool write_kept_tail(LineOut &out, const LineTail &tail, const TailKey &key) {
    bool same = tail.text_len != 0 && tail.command == key.command && tail.result == key.result &&
                tail.bytes_len == key.bytes.size() &&
                same_bytes(tail.bytes, key.bytes.data(), tail.bytes_len);
    if (same) out.text({tail.text, tail.text_len});
    return same;
}

void keep_tail(LineTail &tail, const TailKey &key, std::string_view text) {
    tail.text_len = 0;
    if (text.empty() || text.size() > sizeof tail.text || key.bytes.size() > sizeof tail.bytes)
        return;
    tail.command = key.command;
    tail.result = key.result;
    tail.bytes_len = key.bytes.size();
    if (!key.bytes.empty()) std::memcpy(tail.bytes, key.bytes.data(), key.bytes.size());
    std::memcpy(tail.text, text.data(), text.size());
    tail.text_len = text.size();
}

} // namespace kox::monitor
