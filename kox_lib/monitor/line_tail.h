// The rest of an event line after its head, kept as rendered for the line
// of its kind logged last. A reader polled in a loop repeats the same
// command with the same parameters and gets the same answer: such a line
// copies the kept text instead of rendering it again.
#pragma once

#include "monitor/line_out.h"

#include "kox_errcode.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kox::monitor {

// Lines whose bytes or rest are longer are rendered every time.
constexpr size_t kTailBytes = 64;
constexpr size_t kTailText = 512;

// Everything the rest of a line is rendered from, packed into two words
// (compared as such: the compiler's merging of narrower compares through
// memory stalls on the stores just made).
struct TailKey {
    TailKey(uint32_t code, uint32_t mode, kox_errcode status, uint32_t timeout,
            std::span<const uint8_t> bytes)
        : command(uint64_t(code) << 32 | mode), result(uint64_t(uint32_t(status)) << 32 | timeout),
          bytes(bytes) {}
    uint64_t command;               // command code (0 for receive lines) and mode
    uint64_t result;                // status and timeout
    std::span<const uint8_t> bytes; // parameters or payload
};

// The text kept for one key; text_len 0: none.
struct LineTail {
    uint64_t command;
    uint64_t result;
    size_t bytes_len;
    uint8_t bytes[kTailBytes];
    size_t text_len;
    char text[kTailText];
};

// Writes the kept text when it was rendered for `key`; false when not.
bool write_kept_tail(LineOut &out, const LineTail &tail, const TailKey &key);
// Keeps `text`, the rest rendered for `key`, when both fit; otherwise keeps
// nothing. An empty text (a line that lacked memory) is not kept either.
void keep_tail(LineTail &tail, const TailKey &key, std::string_view text);

// Writes the rest of a line: the text kept for `key`, or else what `render`
// writes into `out`, which is then kept for the next line.
template <typename Render>
void write_tail(LineOut &out, LineTail &tail, const TailKey &key, Render render) {
    if (write_kept_tail(out, tail, key)) return;
    size_t start = out.tell();
    render();
    keep_tail(tail, key, out.written_since(start));
}

} // namespace kox::monitor
