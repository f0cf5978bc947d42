// The traffic log's cost through the shared library as applications link
// it: a command with the monitor in the default mode (no log directory) and
// with logging enabled, each against KOX_LOGS=disabled in the same run.
// The reader is a bottom layer inside the process with an identity, as a
// USB reader has, so that the monitor forms its log path as for a real one.
#include "answer_stream.h"
#include "side_by_side.h"

#include "private_home.h"

#include "kox_lib.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using kox_ratio::Side;

constexpr uint16_t kCfgGetValue = 0x0008;
constexpr uint8_t kValueLen = 16;

// The reader's pending answer to Sys.CfgGetValue: the value's length and
// bytes that follow from the parameters.
constexpr uint32_t kAnswerLen = 5 + 1 + kValueLen;
kox_ratio::AnswerStream<kAnswerLen> g_value;

kox_errcode value_send(kox_protocol *p) {
    const kox_frame &f = p->send_frm;
    if (f.len != 5 + 3 || uint16_t(f.data[1] << 8 | f.data[2]) != kCfgGetValue)
        return KOX_ERR_WRITE_IO;
    uint8_t *out = g_value.bytes;
    out[0] = 0x0C; // two-byte length
    out[1] = uint8_t(kCfgGetValue >> 8);
    out[2] = uint8_t(kCfgGetValue);
    out[3] = 1 + kValueLen;
    out[4] = 0;
    out[5] = kValueLen;
    for (uint8_t i = 0; i < kValueLen; ++i) out[6 + i] = uint8_t(f.data[5 + i % 3] + i);
    g_value.start(kAnswerLen);
    return KOX_OK;
}

kox_errcode value_recv(kox_protocol *p, uint32_t, kox_frame_checker checker, void *context) {
    return g_value.deliver(p, checker, context);
}

kox_errcode value_flush(kox_protocol *) {
    g_value.drop();
    return KOX_OK;
}

kox_errcode value_id(kox_protocol *, const char **kind, kox_frame *id) {
    static constexpr char kSerial[] = "00012345";
    *kind = "USB/HID";
    kox_frame_write_start(id);
    kox_frame_write(id, kSerial, sizeof kSerial);
    return kox_frame_write_err(id) ? KOX_ERR_OUT_OF_MEMORY : KOX_OK;
}

// An opened standard stack over the reader whose monitor reads `logs` as
// KOX_LOGS (null: unset) and, when given, logs into `log_file`.
kox_protocol *open_stack(const char *logs, const std::string &log_file = "") {
    if (logs)
        setenv("KOX_LOGS", logs, 1);
    else
        unsetenv("KOX_LOGS");
    kox_protocol *stack = kox_create();
    kox_protocol *reader = kox_create_custom(3);
    unsetenv("KOX_LOGS");
    if (!stack || !reader) return nullptr;
    reader->send_frame = value_send;
    reader->recv_frame = value_recv;
    reader->recv_any_frame = nullptr;
    reader->flush = value_flush;
    reader->get_id = value_id;
    bool ok = kox_set_io(stack, reader) == KOX_OK &&
              (log_file.empty() || kox_set_log_path(stack, log_file.c_str()) == KOX_OK) &&
              kox_open(stack) == KOX_OK;
    if (!ok) kox_destroy(stack);
    return ok ? stack : nullptr;
}

bool get_value(kox_protocol *stack) {
    const uint8_t params[] = {0x01, 0x02, 0x03};
    uint8_t value[kValueLen + 1];
    uint32_t len = 0;
    return kox_exec_cmd(stack, kCfgGetValue, params, sizeof params, value, sizeof value, &len,
                        100) == KOX_OK;
}

constexpr int kBatch = 2000;

// Argument 0: the default mode without a log directory; 1: logging enabled.
void BM_LogModeAgainstDisabled(benchmark::State &state) {
    kox_bench::PrivateHome home;
    bool enabled = state.range(0) == 1;
    kox_protocol *disabled = open_stack("disabled");
    kox_protocol *logged =
        enabled ? open_stack("enabled", home.path() + "/bench.html") : open_stack(nullptr);
    if (!disabled || !logged || !get_value(disabled) || !get_value(logged)) {
        state.SkipWithError("stack or first command failed");
    } else {
        Side base, mode;
        for (auto _ : state) {
            bool ok = kox_ratio::timed_batch(base, kBatch, [&] { return get_value(disabled); });
            ok = ok && kox_ratio::timed_batch(mode, kBatch, [&] { return get_value(logged); });
            if (!ok) {
                state.SkipWithError("command failed");
                break;
            }
        }
        state.counters["disabled_ns"] = base.cpu_per_run();
        state.counters["mode_ns"] = mode.cpu_per_run();
        state.counters["mode/disabled"] = kox_ratio::ratio(mode.cpu_per_run(), base.cpu_per_run());
    }
    if (disabled) kox_destroy(disabled);
    if (logged) kox_destroy(logged);
}
BENCHMARK(BM_LogModeAgainstDisabled)->ArgName("enabled")->Arg(0)->Arg(1);

} // namespace
