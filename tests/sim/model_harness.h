// Drives a Reader on a virtual clock and decodes what it sends.
#pragma once

#include "model/codes.h"
#include "model/reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace kox_test {

using namespace kox::sim;

struct ModelHarness {
    Time t0 = Clock::now();
    Time now = t0;
    Reader reader{t0};
    std::vector<uint8_t> stream; // every byte sent so far, not yet decoded

    void at(int ms) { now = t0 + Millis(ms); }
    void send(uint16_t code, std::vector<uint8_t> params = {}, Mode mode = Mode::Normal) {
        reader.feed(encode_host_frame(mode, code, params), now);
    }
    void send_break() { reader.feed(encode_break(), now); }
    // Collects everything due by `ms` into `stream`.
    void run_until(int ms) {
        at(ms);
        for (auto &c : reader.take_output(now))
            stream.insert(stream.end(), c.bytes.begin(), c.bytes.end());
    }
    // Splits `stream` into frames; fails the test on bytes that are no frame.
    std::vector<ReaderFrame> frames() {
        std::vector<ReaderFrame> out;
        size_t at = 0;
        while (at < stream.size()) {
            size_t header = (stream[at] & CtrlLongLength) ? 5 : 4;
            if (stream.size() - at < header) break;
            size_t len = stream[at + 3] | (header == 5 ? size_t(stream[at + 4]) << 8 : 0);
            if (stream.size() - at < header + len) break;
            auto f = decode_reader_frame(std::span(stream).subspan(at, header + len));
            EXPECT_TRUE(f) << "not a frame at " << at;
            if (!f) break;
            out.push_back(*f);
            at += header + len;
        }
        stream.erase(stream.begin(), stream.begin() + long(at));
        return out;
    }
    // One command answered at once: its single frame.
    ReaderFrame exec(uint16_t code, std::vector<uint8_t> params = {}) {
        send(code, std::move(params));
        run_until(int((now - t0) / Millis(1)));
        auto f = frames();
        EXPECT_EQ(f.size(), 1u);
        return f.empty() ? ReaderFrame{} : f[0];
    }
    void add_card(const std::string &id, std::vector<uint8_t> snr) {
        Card c;
        c.id = id;
        c.snr = std::move(snr);
        reader.add_card(c);
    }
};

} // namespace kox_test
