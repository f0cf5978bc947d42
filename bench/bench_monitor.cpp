// Cost of the traffic log on a plain command round trip (kox_exec_cmd
// through a standard stack over the in-process reader, which has an
// identity as a USB reader does). Each benchmark runs the logging mode and
// the disabled mode side by side in the same run, in alternating blocks,
// and reports the ratio:
//   LogCost/default_no_directory  default mode without a log directory
//   LogCost/enabled               logging into a file, a polling loop's
//                                 traffic (the same command and answer)
//   LogCost/enabled_varying       logging into a file, each command's
//                                 parameters and answer differing from
//                                 the one before
//   Scaling/<mode>                eight threads with a stack (and file) each
//                                 against one thread: 1.0 is linear
// The per-command costs are the threads' CPU times, which other programs on
// the machine do not change.
#include "in_process_reader.h"
#include "owned_stack.h"
#include "private_home.h"

#include "support/process_io.h"

#include "kox_lib.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode { Disabled, DefaultNoDirectory, Enabled };
// Repeated: every command the same, as a reader polled in a loop sees;
// Varying: parameters (and so the answer) change from command to command.
enum class Traffic { Repeated, Varying };

const char *mode_value(Mode mode) {
    switch (mode) {
    case Mode::Disabled:
        return "disabled";
    case Mode::Enabled:
        return "enabled";
    default:
        return nullptr;
    }
}

// An opened standard stack whose monitor runs in `mode`; `log_file`, when
// given, is its configured log file.
class LoggedStack : public kox_bench::OwnedStack {
  public:
    explicit LoggedStack(Mode mode, const std::string &log_file = "") {
        if (const char *value = mode_value(mode))
            setenv("KOX_LOGS", value, 1);
        else
            unsetenv("KOX_LOGS");
        stack_ = kox_create();
        if (!stack_ || kox_set_io(stack_, kox_bench::InProcessReader::create()) != KOX_OK) return;
        if (!log_file.empty() && kox_set_log_path(stack_, log_file.c_str()) != KOX_OK) return;
        ok_ = kox_open(stack_) == KOX_OK;
    }
};

constexpr int kBlock = 2000;

// CPU seconds of the calling thread: unlike the wall clock, not moved by
// other programs that share the machine.
double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Runs `n` Sys.CfgGetValue commands; the CPU seconds they took, or -1 on a
// failure.
double run_commands(kox_protocol *stack, int n, Traffic traffic = Traffic::Repeated) {
    uint8_t params[] = {0x01, 0x02, 0x03};
    uint8_t resp[32];
    uint32_t len = 0;
    double start = thread_cpu_seconds();
    for (int i = 0; i < n; ++i) {
        if (traffic == Traffic::Varying) params[2] = uint8_t(i);
        if (kox_exec_cmd(stack, 0x0008, params, sizeof params, resp, sizeof resp, &len, 100) !=
            KOX_OK)
            return -1;
        benchmark::DoNotOptimize(resp);
    }
    return thread_cpu_seconds() - start;
}

// The mode against the disabled one, block by block.
void BM_LogCost(benchmark::State &state, Mode mode, Traffic traffic = Traffic::Repeated) {
    kox_bench::PrivateHome home; // the enabled mode's logs go below it
    LoggedStack disabled(Mode::Disabled);
    LoggedStack logged(mode);
    if (!disabled.get() || !logged.get()) {
        state.SkipWithError("cannot open the stacks");
        return;
    }
    run_commands(disabled.get(), kBlock, traffic); // warm-up
    run_commands(logged.get(), kBlock, traffic);
    double base = 0;
    double cost = 0;
    long long writes = 0;
    for (auto _ : state) {
        double b = run_commands(disabled.get(), kBlock, traffic);
        long long before = kox_test::write_calls();
        double c = run_commands(logged.get(), kBlock, traffic);
        writes += kox_test::write_calls() - before;
        if (b < 0 || c < 0) {
            state.SkipWithError("command failed");
            return;
        }
        base += b;
        cost += c;
    }
    double commands = double(state.iterations()) * kBlock;
    state.counters["disabled_ns"] = base / commands * 1e9;
    state.counters["mode_ns"] = cost / commands * 1e9;
    state.counters["ratio"] = cost / base;
    state.counters["writes/cmd"] = double(writes) / commands;
}

struct Throughput {
    double per_second;     // commands of all threads per wall-clock second
    double cpu_ns_per_cmd; // CPU time per command, summed over the threads
};

// Commands per second of `threads` threads, each with its own stack (and
// its own log file in the enabled mode).
Throughput rate_of_threads(const std::string &home, Mode mode, int threads) {
    std::vector<std::unique_ptr<LoggedStack>> stacks;
    stacks.reserve(size_t(threads));
    for (int i = 0; i < threads; ++i)
        stacks.push_back(std::make_unique<LoggedStack>(
            mode, mode == Mode::Enabled ? home + "/thread-" + std::to_string(i) + ".html" : ""));
    for (auto &s : stacks)
        if (!s->get() || run_commands(s->get(), kBlock) < 0) return {-1, -1};
    constexpr int kPerThread = 10 * kBlock;
    std::vector<double> cpu(size_t(threads), 0);
    std::vector<std::thread> workers;
    workers.reserve(size_t(threads));
    Clock::time_point start = Clock::now();
    for (int i = 0; i < threads; ++i)
        workers.emplace_back(
            [&, i] { cpu[size_t(i)] = run_commands(stacks[size_t(i)]->get(), kPerThread); });
    for (std::thread &w : workers) w.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    double cpu_total = 0;
    for (double c : cpu) {
        if (c < 0) return {-1, -1};
        cpu_total += c;
    }
    double commands = double(threads) * kPerThread;
    return {commands / seconds, cpu_total / commands * 1e9};
}

void BM_Scaling(benchmark::State &state, Mode mode) {
    kox_bench::PrivateHome home; // the enabled mode's logs go below it
    Throughput one{0, 0};
    Throughput eight{0, 0};
    for (auto _ : state) {
        Throughput a = rate_of_threads(home.path(), mode, 1);
        Throughput b = rate_of_threads(home.path(), mode, 8);
        if (a.per_second <= 0 || b.per_second <= 0) {
            state.SkipWithError("command failed");
            return;
        }
        one = {one.per_second + a.per_second, one.cpu_ns_per_cmd + a.cpu_ns_per_cmd};
        eight = {eight.per_second + b.per_second, eight.cpu_ns_per_cmd + b.cpu_ns_per_cmd};
    }
    double runs = double(state.iterations());
    state.counters["cmds/s_1"] = one.per_second / runs;
    state.counters["cmds/s_8"] = eight.per_second / runs;
    // Wall-clock throughput of eight threads against eight times one thread
    // (needs eight idle cores), and the CPU cost per command at eight
    // threads against one (1.0: nothing shared slows a command down).
    state.counters["scaling"] = eight.per_second / (8 * one.per_second);
    state.counters["cpu_8/cpu_1"] = eight.cpu_ns_per_cmd / one.cpu_ns_per_cmd;
}

} // namespace

BENCHMARK_CAPTURE(BM_LogCost, default_no_directory, Mode::DefaultNoDirectory)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogCost, enabled, Mode::Enabled)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogCost, enabled_varying, Mode::Enabled, Traffic::Varying)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Scaling, disabled, Mode::Disabled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Scaling, default_no_directory, Mode::DefaultNoDirectory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Scaling, enabled, Mode::Enabled)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
