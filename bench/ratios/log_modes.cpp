// The traffic log's cost through the shared library as applications link
// it: a command with the monitor in the default mode (no log directory) and
// with logging enabled, each against KOX_LOGS=disabled in the same run.
// The reader is a bottom layer inside the process with an identity, as a
// USB reader has, so that the monitor forms its log path as for a real one.
#include "in_process_reader.h"
#include "side_by_side.h"

#include "private_home.h"

#include "kox_lib.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using kox_bench::InProcessReader;
using kox_ratio::Side;

constexpr uint16_t kCfgGetValue = InProcessReader::kCfgGetValue;
constexpr uint8_t kValueLen = InProcessReader::kValueLen;

// An opened standard stack over the reader whose monitor reads `logs` as
// KOX_LOGS (null: unset) and, when given, logs into `log_file`.
kox_protocol *open_stack(const char *logs, const std::string &log_file = "") {
    if (logs)
        setenv("KOX_LOGS", logs, 1);
    else
        unsetenv("KOX_LOGS");
    kox_protocol *stack = kox_create();
    kox_protocol *reader = InProcessReader::create();
    unsetenv("KOX_LOGS");
    if (!stack || !reader) {
        if (stack) kox_destroy(stack);
        if (reader) kox_destroy(reader);
        return nullptr;
    }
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
