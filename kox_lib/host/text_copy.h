// Copying a text the host handed out into a caller's buffer.
#pragma once

#include <cstddef>
#include <cstring>

namespace kox::host {

// Copies `text` with its NUL into `buffer` of `size` bytes; false (nothing
// copied) when it is empty or does not fit.
inline bool copy_text(const char *text, char *buffer, size_t size) {
    size_t len = std::strlen(text);
    if (len == 0 || len >= size) return false;
    std::memcpy(buffer, text, len + 1);
    return true;
}

} // namespace kox::host
