// Byte copies on the path of every command. Most of them are short (frame
// headers, the few bytes a stream transport reads at a time, short
// answers): for those a call of the C library's memcpy or memmove costs more
// than the copy itself, so they are done inline. Long copies go to the C
// library.
#pragma once

#include <cstdint>
#include <cstring>

namespace kox {

// Longest copy done inline: one USB report, or a short answer.
inline constexpr uint32_t kInlineCopyMax = 64;

// Copies n <= kInlineCopyMax bytes between buffers that do not overlap, in
// 8-byte words where there are enough, the last one overlapping the one
// before it: a few moves instead of a loop over bytes, and a later reader
// that loads words finds each in one store instead of waiting for several
// byte stores.
inline void copy_short(uint8_t *dst, const uint8_t *src, uint32_t n) {
    if (n >= 8) {
        for (uint32_t i = 0; i + 8 < n; i += 8) std::memcpy(dst + i, src + i, 8);
        std::memcpy(dst + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(dst, src, 4);
        std::memcpy(dst + n - 4, src + n - 4, 4);
    } else {
        for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    }
}

// memcpy(dst, src, n): the buffers do not overlap.
inline void copy_bytes(uint8_t *dst, const uint8_t *src, uint32_t n) {
    if (n > kInlineCopyMax)
        std::memcpy(dst, src, n);
    else
        copy_short(dst, src, n);
}

// Whether the n bytes at `a` and those at `b` do not overlap.
inline bool apart(const uint8_t *a, const uint8_t *b, uint32_t n) {
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x + n <= y || y + n <= x;
}

// memmove(dst, src, n): the buffers may overlap.
inline void move_bytes(uint8_t *dst, const uint8_t *src, uint32_t n) {
    if (apart(dst, src, n)) {
        copy_bytes(dst, src, n);
        return;
    }
    std::memmove(dst, src, n);
}

} // namespace kox
