// Shared fixture of the monitor tests: a private home directory, a fixed
// time zone, a clock the test drives, and a device at the bottom of each
// stack (a scripted transport with the identity USB/HID 00012345) that
// answers each receive with the next scripted reply.
#pragma once

#include "host/clock.h"
#include "monitor/monitor.h"

#include "kox_lib.h"

#include "support/alloc_guard.h"
#include "support/scripted_transport.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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
    static inline int64_t g_wall = 0;
    static inline uint32_t g_tick = 0;
    static void install(int64_t wall_ms, uint32_t tick_ms) {
        g_wall = wall_ms;
        g_tick = tick_ms;
        static const kox::host::TimeSource kSource{[] { return g_wall; }, [] { return g_tick; }};
        kox::host::set_time_source(&kSource);
    }
    static void advance(uint32_t ms) { g_tick += ms; }
    static void uninstall() { kox::host::set_time_source(nullptr); }
};

// The path of this program, as log lines name it.
inline std::string program_path() {
    char buf[KOX_MAX_PATH];
    return kox_get_process_name(buf) ? buf : "?";
}

// The link a log line shows for a command code and for a status.
inline std::string cmd_link(uint32_t code) {
    char title[64];
    snprintf(title, sizeof title, "Command Code: 0x%04X", code);
    return std::string("<a class=\"cmd\" title=\"") + title + "\" href=\"" +
           kox_map_cmdcode_to_docurl(code) + "\">" + kox_map_cmdcode(code) + "</a>";
}
inline std::string err_link(kox_errcode code, const char *shown) {
    char title[64];
    snprintf(title, sizeof title, "Errcode:0x%08X", code);
    return std::string("<a class=\"err\" title=\"") + title + "\" href=\"" +
           kox_map_errcode_to_docurl(code) + "\">" + shown + "</a>";
}

// 2026-12-22 14:03:07.045 UTC.
constexpr int64_t kWallStart = 1797948187045;

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override {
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

    // composite -> monitor -> a device of its own, device() from now on.
    // The monitor reads KOX_LOGS now.
    kox_protocol *make_stack() {
        if (!devices_.empty() && devices_.back().released()) add_device();
        kox_protocol *p = kox_create_composite();
        EXPECT_EQ(kox_set_io(p, device().release()), KOX_OK);
        EXPECT_EQ(kox_set_monitor(p, 1), KOX_OK);
        return p;
    }

    // The device of the last stack made; before the first, the one the
    // first make_stack() takes.
    kox_test::ScriptedTransport &device() {
        if (devices_.empty()) add_device();
        return devices_.back();
    }
    void add_device() {
        devices_.emplace_back(kox_test::ScriptedTransport::Delivery::Packet);
        devices_.back().set_identity("USB/HID", "00012345");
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
    kox_errcode recv(kox_errcode status, const std::vector<uint8_t> &payload,
                     uint32_t timeout = KOX_TIMEOUT_INFINITE) {
        device_of(stack).reply(payload, status);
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

    // The device at the bottom of `p`.
    kox_test::ScriptedTransport &device_of(kox_protocol *p) {
        kox_protocol *io = kox_get_layer(p, KOX_LAYER_IO);
        for (kox_test::ScriptedTransport &d : devices_)
            if (d.layer() == io) return d;
        ADD_FAILURE() << "a stack without a device of this fixture";
        return device();
    }

    std::deque<kox_test::ScriptedTransport> devices_;
    kox_test::TempDir home;
    kox_test::ScopedEnv home_env{"HOME", home.path().c_str()};
    kox_test::ScopedEnv tz_env{"TZ", "UTC0"};
    kox_test::ScopedEnv logs_env{"KOX_LOGS", nullptr};
    kox_protocol *stack = nullptr;
};

// A stack made at SetUp whose monitor logs to `log_file` in the home
// directory.
class LogFileTest : public MonitorTest {
  protected:
    void SetUp() override {
        MonitorTest::SetUp();
        stack = make_stack();
        ASSERT_EQ(kox_set_log_path(stack, log_file.c_str()), KOX_OK);
    }

    std::string log_file = home.file("trace.html");
};

} // namespace monitor_test
