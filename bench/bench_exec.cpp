// Host-side cost of one command: kox_exec_cmd round trips through a full
// standard stack over a reader inside the process.
#include "in_process_reader.h"
#include "owned_stack.h"

#include "kox_cmd.h"
#include "kox_lib.h"

#include "support/alloc_guard.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// How the stack's monitor at layer 5 is set up. It reads "KOX_LOGS" when
// it is created; "default" is whatever the environment says.
enum LogSetup { LogDefault, LogDisabled, NoMonitor };

// An opened standard stack over the in-process reader.
class ReaderStack : public kox_bench::OwnedStack {
  public:
    explicit ReaderStack(LogSetup setup) {
        const char *old = getenv("KOX_LOGS");
        std::string saved = old ? old : "";
        if (setup == LogDisabled) setenv("KOX_LOGS", "disabled", 1);
        stack_ = kox_create();
        if (setup == LogDisabled) {
            if (old)
                setenv("KOX_LOGS", saved.c_str(), 1);
            else
                unsetenv("KOX_LOGS");
        }
        if (!stack_) return;
        if (setup == NoMonitor && kox_suppress_monitoring(stack_) != KOX_OK) return;
        if (kox_set_io(stack_, kox_bench::InProcessReader::create()) == KOX_OK)
            ok_ = kox_open(stack_) == KOX_OK;
    }
};

// Runs `command` once to warm the frames up, then per iteration, and
// reports the library's allocations per command. The argument is the
// LogSetup.
template <typename Command>
void run(benchmark::State &state, Command command) {
    ReaderStack stack(LogSetup(state.range(0)));
    if (!stack.get() || command(stack.get()) != KOX_OK) {
        state.SkipWithError("stack or first command failed");
        return;
    }
    kox_test::AllocationCounter allocations;
    for (auto _ : state) {
        if (command(stack.get()) != KOX_OK) {
            state.SkipWithError("command failed");
            break;
        }
    }
    state.counters["allocs/cmd"] =
        benchmark::Counter(double(allocations.count()), benchmark::Counter::kAvgIterations);
}

void BM_ExecSysGetInfo(benchmark::State &state) {
    uint8_t info[KOX_SYS_INFO_LEN];
    run(state, [&](kox_protocol *p) {
        kox_errcode rc = kox_exec_Sys_GetInfo(p, info);
        benchmark::DoNotOptimize(info);
        return rc;
    });
}
BENCHMARK(BM_ExecSysGetInfo)->ArgName("log")->Arg(LogDefault)->Arg(LogDisabled)->Arg(NoMonitor);

void BM_ExecSysCfgGetValue16(benchmark::State &state) {
    uint8_t value[kox_bench::InProcessReader::kValueLen];
    run(state, [&](kox_protocol *p) {
        kox_errcode rc = kox_exec_Sys_CfgGetValue(p, 0x0102, 0x03, value, sizeof value, nullptr);
        benchmark::DoNotOptimize(value);
        return rc;
    });
}
BENCHMARK(BM_ExecSysCfgGetValue16)
    ->ArgName("log")
    ->Arg(LogDefault)
    ->Arg(LogDisabled)
    ->Arg(NoMonitor);

// The bare command function, without the convenience wrapper's checks.
void BM_ExecCmdRaw(benchmark::State &state) {
    uint8_t info[KOX_SYS_INFO_LEN];
    uint32_t len = 0;
    run(state, [&](kox_protocol *p) {
        kox_errcode rc = kox_exec_cmd(p, 0x0004, nullptr, 0, info, sizeof info, &len, 50);
        benchmark::DoNotOptimize(info);
        return rc;
    });
}
BENCHMARK(BM_ExecCmdRaw)->ArgName("log")->Arg(LogDefault)->Arg(LogDisabled)->Arg(NoMonitor);

} // namespace
