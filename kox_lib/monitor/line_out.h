// The one writer of the monitor's text: a cursor into room taken from the
// batch of pending lines (log_batch.h). A line is begun, written piece by
// piece and finished whole; when memory runs out the line is dropped whole.
//
// put() takes a group of pieces whose longest total length the compiler
// knows (literals, numbers, texts of bounded length), takes room for it
// once and writes them without further checks; text() and the other
// writers of unbounded length take room for what they write.
#pragma once

#include "monitor/log_batch.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace kox::monitor {

// Hexadecimal without leading zeros, lower case.
struct Hex {
    uint32_t value;
};
// Hexadecimal upper case with at least Digits digits (leading zeros).
template <int Digits>
struct HexUpper {
    uint32_t value;
};
// Decimal without leading zeros.
struct Dec {
    uint64_t value;
};
// The three decimal digits of a value below 1000, leading zeros kept.
struct Dec3 {
    uint32_t value;
};
// The first `len` (at most Most) bytes of `text`, which has Most readable
// bytes: copied as a block of Most bytes, of which the rest is overwritten.
template <size_t Most>
struct Padded {
    const char *text;
    size_t len;
};

namespace pieces {

template <size_t N>
inline char *write(char *o, const char (&text)[N]) {
    std::memcpy(o, text, N - 1);
    return o + N - 1;
}
inline char *write(char *o, char c) {
    *o = c;
    return o + 1;
}
// The eight hex digits of v as text, most significant first, in the byte
// order of memory; `letter_gap` is 'a' - '9' - 1 or 'A' - '9' - 1.
inline uint64_t hex_text(uint32_t v, uint64_t letter_gap) {
    // One nibble per byte, the least significant in the lowest byte.
    uint64_t x = v;
    x = (x | x << 16) & 0x0000FFFF0000FFFFull;
    x = (x | x << 8) & 0x00FF00FF00FF00FFull;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Full;
    uint64_t letters = ((x + 0x0606060606060606ull) >> 4) & 0x0101010101010101ull;
    x += 0x3030303030303030ull + letters * letter_gap;
    // Most significant digit at the lowest address.
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(x);
    return x;
}
// The last `digits` of the eight digits in `text`, 8 bytes stored.
inline char *write_hex_text(char *o, uint64_t text, int digits) {
    int skipped = 8 - digits;
    if constexpr (std::endian::native == std::endian::little)
        text >>= 8 * skipped;
    else
        text <<= 8 * skipped;
    std::memcpy(o, &text, 8);
    return o + digits;
}
inline int hex_digits(uint32_t v) {
    return (int(std::bit_width(v | 1u)) + 3) / 4;
}
inline char *write(char *o, Hex h) {
    return write_hex_text(o, hex_text(h.value, 'a' - '9' - 1), hex_digits(h.value));
}
template <int Digits>
inline char *write(char *o, HexUpper<Digits> h) {
    static_assert(Digits >= 1 && Digits <= 8);
    int digits = hex_digits(h.value);
    return write_hex_text(o, hex_text(h.value, 'A' - '9' - 1), digits < Digits ? Digits : digits);
}
// The three digits of every number below 1000, each in four bytes.
inline constexpr auto kThreeDigits = [] {
    struct Table {
        char text[4000];
    } table{};
    for (int i = 0; i < 1000; ++i) {
        table.text[4 * i] = char('0' + i / 100);
        table.text[4 * i + 1] = char('0' + i / 10 % 10);
        table.text[4 * i + 2] = char('0' + i % 10);
    }
    return table;
}();
inline char *write(char *o, Dec3 d) {
    std::memcpy(o, &kThreeDigits.text[4 * (d.value < 1000 ? d.value : 999)], 4);
    return o + 3;
}
inline char *write(char *o, Dec d) {
    uint64_t v = d.value;
    if (v < 1000) { // the common case: a few seconds
        int digits = v < 10 ? 1 : v < 100 ? 2 : 3;
        std::memcpy(o, &kThreeDigits.text[4 * v + size_t(3 - digits)], 4);
        return o + digits;
    }
    int digits = 1;
    for (uint64_t rest = v / 10; rest; rest /= 10) ++digits;
    for (int i = digits - 1; i >= 0; --i, v /= 10) o[i] = char('0' + v % 10);
    return o + digits;
}
template <size_t Most>
inline char *write(char *o, Padded<Most> p) {
    std::memcpy(o, p.text, Most);
    return o + (p.len < Most ? p.len : Most);
}

// Room a piece needs at most; literals by their array type. Some pieces are
// stored as a longer block whose tail the next piece overwrites.
template <typename Piece>
inline constexpr size_t kMost = 0;
template <size_t N>
inline constexpr size_t kMost<char[N]> = N - 1;
template <>
inline constexpr size_t kMost<char> = 1;
template <>
inline constexpr size_t kMost<Hex> = 8;
template <int Digits>
inline constexpr size_t kMost<HexUpper<Digits>> = 8;
template <>
inline constexpr size_t kMost<Dec> = 20;
template <>
inline constexpr size_t kMost<Dec3> = 4; // stored as four bytes
template <size_t N>
inline constexpr size_t kMost<Padded<N>> = N;

} // namespace pieces

class LineOut {
  public:
    // Begins a line at the end of `b`; nothing else may write to `b` until
    // finish().
    explicit LineOut(LogBatch &b) : b_(b) {
        batch_begin_line(b);
        if (b.data) {
            out_ = b.data + b.len;
            end_ = b.data + b.cap;
        }
    }
    LineOut(const LineOut &) = delete;
    LineOut &operator=(const LineOut &) = delete;

    // A group of pieces of bounded length: literals, chars, Hex, HexUpper,
    // Dec, Dec3, Padded.
    template <typename... Pieces>
    LineOut &put(const Pieces &...parts) {
        constexpr size_t kRoom = (pieces::kMost<Pieces> + ...);
        static_assert(((pieces::kMost<Pieces> > 0) && ...), "a piece of bounded length");
        char *o = room(kRoom);
        if (!o) return *this;
        ((o = pieces::write(o, parts)), ...);
        out_ = o;
        return *this;
    }
    // A text of any length.
    LineOut &text(std::string_view text) {
        if (char *o = room(text.size())) {
            std::memcpy(o, text.data(), text.size());
            out_ += text.size();
        }
        return *this;
    }
    // Upper-case hex pairs separated by single spaces.
    LineOut &hex_bytes(std::span<const uint8_t> bytes);
    // `text` with '&', '<' and '>' replaced by their entities.
    LineOut &escaped(std::string_view text);

    // Where the next byte goes, and the bytes written since such a position
    // (empty once the line is broken): for keeping a rendered piece.
    size_t tell() const { return out_ ? size_t(out_ - b_.data) : b_.len; }
    std::string_view written_since(size_t pos) const {
        if (b_.broken || !out_) return {};
        return std::string_view(b_.data + pos, tell() - pos);
    }

    // Ends the line; a line that lacked memory is taken back whole.
    void finish() {
        if (out_) b_.len = size_t(out_ - b_.data);
        batch_end_line(b_);
    }

  private:
    char *room(size_t n) { return size_t(end_ - out_) >= n ? out_ : grow(n); }
    // Takes room for `n` bytes from the batch; null once the line is broken.
    char *grow(size_t n);

    LogBatch &b_;
    char *out_ = nullptr;
    char *end_ = nullptr;
};

} // namespace kox::monitor
