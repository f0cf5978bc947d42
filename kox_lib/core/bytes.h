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

// memcpy(dst, src, n): the buffers do not overlap.
inline void copy_bytes(uint8_t *dst, const uint8_t *src, uint32_t n) {
    if (n > kInlineCopyMax) {
        std::memcpy(dst, src, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) dst[i] = src[i];
}

// memmove(dst, src, n): the buffers may overlap.
inline void move_bytes(uint8_t *dst, const uint8_t *src, uint32_t n) {
    auto to = reinterpret_cast<uintptr_t>(dst), from = reinterpret_cast<uintptr_t>(src);
    bool apart = from + n <= to || from >= to + n;
    if (apart) {
        copy_bytes(dst, src, n);
        return;
    }
    std::memmove(dst, src, n);
}

} // namespace kox
