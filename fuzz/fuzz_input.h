// The cursor the fuzz targets read their input with: choices one byte at a
// time, byte strings of a chosen length; past the end every byte reads as 0
// and strings come out short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kox_fuzz {

struct Input {
    const uint8_t *data = nullptr;
    size_t size = 0;
    size_t pos = 0;

    bool more() const { return pos < size; }
    uint8_t next() { return pos < size ? data[pos++] : 0; }
    // The next `n` bytes, or as many as are left.
    std::vector<uint8_t> take(size_t n) {
        size_t count = n < size - pos ? n : size - pos;
        std::vector<uint8_t> out(data + pos, data + pos + count);
        pos += count;
        return out;
    }
};

} // namespace kox_fuzz
