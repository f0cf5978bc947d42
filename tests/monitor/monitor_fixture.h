// Shared fixture of the monitor tests: a private home directory, a fixed
// time zone, a clock the test drives, and a device at the bottom of a stack
// that answers each receive with the next scripted reply.
#pragma once

#include "host/clock.h"
#include "monitor/monitor.h"

#include "kox_lib.h"

#include "support/alloc_guard.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace monitor_test {

// Wall clock and tick count under the test's control.
struct FakeClock {
    static inline int64_t wall = 0;
    static inline uint32_t tick = 0;
    static void install(int64_t wall_ms, uint32_t tick_ms) {
        wall = wall_ms;
        tick = tick_ms;
        static const kox::host::TimeSource source{[] { return wall; }, [] { return tick; }};
        kox::host::set_time_source(&source);
    }
    static void advance(uint32_t ms) { tick += ms; }
    static void uninstall() { kox::host::set_time_source(nullptr); }
};

// 2026-12-22 14:03:07.045 UTC.
constexpr int64_t kWallStart = 1797948187045;

struct Reply {
    kox_errcode status;
    std::vector<uint8_t> payload;
};

// Transport stand-in: records command frames, answers with scripted replies.
struct FakeDevice {
    static inline std::vector<std::vector<uint8_t>> sent;
    static inline std::deque<Reply> replies;
    static inline const char *kind = "USB/HID";
    static inline std::string id = "00012345";
    static inline bool has_identity = true;
    static inline kox_errcode send_result = KOX_OK;
    static inline kox_errcode open_result = KOX_OK;
    static inline kox_protocol *last = nullptr;

    static void reset() {
        sent.clear();
        replies.clear();
        kind = "USB/HID";
        id = "00012345";
        has_identity = true;
        send_result = KOX_OK;
        open_result = KOX_OK;
        last = nullptr;
    }

    static kox_protocol *create() {
        kox_protocol *p = kox_create_custom(3);
        p->open = [](kox_protocol *) { return open_result; };
        p->close = [](kox_protocol *) { return KOX_OK; };
        p->send_frame = [](kox_protocol *self) {
            sent.emplace_back(self->send_frm.data, self->send_frm.data + self->send_frm.len);
            return send_result;
        };
        p->recv_any_frame = [](kox_protocol *self, uint32_t) {
            self->recv_time = 0;
            kox_frame_write_start(&self->recv_frm);
            if (replies.empty()) return KOX_ERR_TIMEOUT;
            Reply r = replies.front();
            replies.pop_front();
            kox_frame_write(&self->recv_frm, r.payload.data(), uint32_t(r.payload.size()));
            return r.status;
        };
        p->recv_frame = nullptr;
        p->get_id = [](kox_protocol *, const char **k, kox_frame *out) {
            if (!has_identity) return KOX_ERR_NOT_IMPLEMENTED;
            *k = kind;
            kox_frame_write_start(out);
            kox_frame_write(out, id.c_str(), uint32_t(id.size() + 1));
            return KOX_OK;
        };
        last = p;
        return p;
    }
};

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        FakeDevice::reset();
        FakeClock::install(kWallStart, 1000);
        tzset();
    }
    void TearDown() override {
        if (stack) {
            EXPECT_EQ(kox_destroy(stack), KOX_OK);
        }
        stack = nullptr;
        FakeClock::uninstall();
    }

    // composite -> monitor -> fake device. The monitor reads KOX_LOGS now.
    kox_protocol *make_stack() {
        kox_protocol *p = kox_create_composite();
        EXPECT_EQ(kox_set_io(p, FakeDevice::create()), KOX_OK);
        EXPECT_EQ(kox_set_monitor(p, 1), KOX_OK);
        return p;
    }

    void send(uint32_t mode, uint32_t code, uint32_t timeout, std::vector<uint8_t> params = {}) {
        kox_frame *f = &stack->send_frm;
        kox_frame_write_start(f);
        kox_frame_write_int8(f, mode);
        kox_frame_write_int16(f, code);
        kox_frame_write_int32(f, timeout);
        kox_frame_write(f, params.data(), uint32_t(params.size()));
        kox_send_frame(stack);
    }
    void send_raw(std::vector<uint8_t> bytes) {
        kox_frame_write_start(&stack->send_frm);
        kox_frame_write(&stack->send_frm, bytes.data(), uint32_t(bytes.size()));
        kox_send_frame(stack);
    }
    kox_errcode recv(kox_errcode status, std::vector<uint8_t> payload,
                     uint32_t timeout = KOX_TIMEOUT_INFINITE) {
        FakeDevice::replies.push_back({status, std::move(payload)});
        return kox_recv_any_frame(stack, timeout);
    }

    std::string path_of(kox_protocol *p) {
        const char *text = kox_get_log_path(p, nullptr);
        return text ? text : "";
    }

    // The event lines of a log file, each from "<p " through "</p>".
    static std::vector<std::string> event_lines(const std::string &text) {
        std::vector<std::string> lines;
        for (size_t pos = text.find("<p class="); pos != std::string::npos;
             pos = text.find("<p class=", pos + 1)) {
            size_t end = text.find("</p>", pos);
            lines.push_back(text.substr(pos, end == std::string::npos ? end : end + 4 - pos));
        }
        return lines;
    }

    kox_test::TempDir home;
    kox_test::ScopedEnv home_env{"HOME", home.path().c_str()};
    kox_test::ScopedEnv tz_env{"TZ", "UTC0"};
    kox_test::ScopedEnv logs_env{"KOX_LOGS", nullptr};
    kox_protocol *stack = nullptr;
};

} // namespace monitor_test
