// Cost of the traffic log on a plain command round trip (kox_exec_cmd
// through a standard stack over the in-process reader, which has an
// identity as a USB reader does). Each benchmark runs the logging mode and
// the disabled mode side by side in the same run, in alternating blocks,
// and reports the ratio:
//   LogCost/default_no_directory  default mode without a log directory
//   LogCost/enabled               logging into a file
//   Scaling/<mode>                eight threads with a stack (and file) each
//                                 against one thread: 1.0 is linear
#include "in_process_reader.h"

#include "support/process_io.h"

#include "kox_lib.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

enum class Mode { Disabled, DefaultNoDirectory, Enabled };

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

// A private, empty home for the run; the enabled mode's logs go below it.
class BenchHome {
  public:
    BenchHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kox-bench-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
        if (const char *home = std::getenv("HOME")) old_home_ = home;
        setenv("HOME", path_.c_str(), 1);
    }
    ~BenchHome() {
        setenv("HOME", old_home_.c_str(), 1);
        unsetenv("KOX_LOGS");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BenchHome(const BenchHome &) = delete;
    BenchHome &operator=(const BenchHome &) = delete;
    const std::string &path() const { return path_; }

  private:
    std::string path_;
    std::string old_home_;
};

// An opened standard stack whose monitor runs in `mode`; `log_file`, when
// given, is its configured log file.
class LoggedStack {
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
    ~LoggedStack() {
        if (stack_) kox_destroy(stack_);
    }
    LoggedStack(const LoggedStack &) = delete;
    LoggedStack &operator=(const LoggedStack &) = delete;
    kox_protocol *get() const { return ok_ ? stack_ : nullptr; }

  private:
    kox_protocol *stack_ = nullptr;
    bool ok_ = false;
};

constexpr int kBlock = 2000;

// Runs `n` Sys.CfgGetValue commands; the seconds they took, or -1 on a failure.
double run_commands(kox_protocol *stack, int n) {
    const uint8_t params[] = {0x01, 0x02, 0x03};
    uint8_t resp[32];
    uint32_t len = 0;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < n; ++i) {
        if (kox_exec_cmd(stack, 0x0008, params, sizeof params, resp, sizeof resp, &len, 100) !=
            KOX_OK)
            return -1;
        benchmark::DoNotOptimize(resp);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The mode against the disabled one, block by block.
void BM_LogCost(benchmark::State &state, Mode mode) {
    BenchHome home;
    LoggedStack disabled(Mode::Disabled);
    LoggedStack logged(mode);
    if (!disabled.get() || !logged.get()) {
        state.SkipWithError("cannot open the stacks");
        return;
    }
    run_commands(disabled.get(), kBlock); // warm-up
    run_commands(logged.get(), kBlock);
    double base = 0;
    double cost = 0;
    long long writes = 0;
    for (auto _ : state) {
        double b = run_commands(disabled.get(), kBlock);
        long long before = kox_test::write_calls();
        double c = run_commands(logged.get(), kBlock);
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

// Commands per second of `threads` threads, each with its own stack (and
// its own log file in the enabled mode).
double rate_of_threads(const std::string &home, Mode mode, int threads) {
    std::vector<std::unique_ptr<LoggedStack>> stacks;
    for (int i = 0; i < threads; ++i)
        stacks.push_back(std::make_unique<LoggedStack>(
            mode, mode == Mode::Enabled ? home + "/thread-" + std::to_string(i) + ".html" : ""));
    for (auto &s : stacks)
        if (!s->get() || run_commands(s->get(), kBlock) < 0) return -1;
    std::vector<std::thread> workers;
    Clock::time_point start = Clock::now();
    for (auto &s : stacks) workers.emplace_back([&s] { run_commands(s->get(), 10 * kBlock); });
    for (std::thread &w : workers) w.join();
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return threads * 10.0 * kBlock / seconds;
}

void BM_Scaling(benchmark::State &state, Mode mode) {
    BenchHome home;
    double one = 0;
    double eight = 0;
    for (auto _ : state) {
        one += rate_of_threads(home.path(), mode, 1);
        eight += rate_of_threads(home.path(), mode, 8);
    }
    if (one <= 0 || eight <= 0) {
        state.SkipWithError("command failed");
        return;
    }
    state.counters["cmds/s_1"] = one / double(state.iterations());
    state.counters["cmds/s_8"] = eight / double(state.iterations());
    state.counters["scaling"] = eight / (8 * one);
}

} // namespace

BENCHMARK_CAPTURE(BM_LogCost, default_no_directory, Mode::DefaultNoDirectory)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LogCost, enabled, Mode::Enabled)->Unit(benchmark::kMillisecond);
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
