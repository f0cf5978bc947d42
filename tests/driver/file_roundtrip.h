// Whole files through the ftok_ calls, as an application moves them: what
// the file round-trip tests share.
#pragma once

#include "kox_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kox_drv_test {

using Bytes = std::vector<uint8_t>;

// n pseudo-random bytes, the same for the same seed.
inline Bytes file_contents(size_t n, uint32_t seed = 1) {
    Bytes out(n);
    for (auto &b : out) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

// Writes `data` in calls of at most `piece` bytes and closes with `keep`;
// answers the first failure (or the close's status).
inline kox_drv_status put_file(int h, const std::string &name, const Bytes &data, uint8_t keep = 1,
                               size_t piece = 1000, uint32_t *dev = nullptr) {
    kox_drv_status s = ftok_open_file(h, name.c_str(), 'W', dev);
    if (s != KOX_DRV_OK) return s;
    for (size_t at = 0; at < data.size(); at += piece) {
        size_t n = std::min(piece, data.size() - at);
        s = ftok_write_file(h, data.data() + at, uint32_t(n), dev);
        if (s != KOX_DRV_OK) {
            ftok_close_file(h, 0, nullptr);
            return s;
        }
    }
    return ftok_close_file(h, keep, dev);
}

// Reads file `name` whole into `out` through a 1000-byte buffer. The first
// block of a file is not retried inside the driver, so a failed first call
// is repeated (the same bit: the reader sends that block again).
inline kox_drv_status get_file(int h, const std::string &name, Bytes &out,
                               uint32_t *dev = nullptr) {
    out.clear();
    kox_drv_status s = ftok_open_file(h, name.c_str(), 'R', dev);
    if (s != KOX_DRV_OK) return s;
    uint8_t buf[1000];
    int first_tries = 2;
    for (;;) {
        uint32_t count = 0;
        s = ftok_read_file(h, buf, &count, sizeof buf, dev);
        out.insert(out.end(), buf, buf + count);
        if (s == KOX_DRV_BUFFER_TOO_SMALL || (s != KOX_DRV_OK && out.empty() && --first_tries > 0))
            continue;
        break;
    }
    kox_drv_status closed = ftok_close_file(h, 0, nullptr);
    return s != KOX_DRV_OK ? s : closed;
}

} // namespace kox_drv_test
