// The legacy driver's exchange against the library call it is built on:
// kox_exec_command and kox_exec_cmd take turns on the same stack (no
// monitor) over a reader inside the process; the counters give the cost of
// each, their ratio (target: at most 1.2) and the library allocations per
// legacy command (target: 0).
#include "in_process_reader.h"
#include "ratios/side_by_side.h"

#include "kox_driver.h"
#include "kox_lib.h"

#include "support/alloc_guard.h"

#include <benchmark/benchmark.h>

namespace {

using kox_ratio::Side;

constexpr int kBatch = 200;

// An opened stack without monitors over the in-process reader, adopted as
// a koxlib session.
class DriverSession {
  public:
    DriverSession() {
        stack_ = kox_create();
        if (!stack_ || kox_suppress_monitoring(stack_) != KOX_OK ||
            kox_set_io(stack_, kox_bench::InProcessReader::create()) != KOX_OK ||
            kox_open(stack_) != KOX_OK || kox_open_koxlib_session(&handle_, stack_) != KOX_DRV_OK)
            handle_ = -1;
    }
    ~DriverSession() {
        if (handle_ >= 0) kox_close_session(handle_);
        if (stack_) kox_destroy(stack_);
    }
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;
    int handle() const { return handle_; }
    kox_protocol *stack() const { return stack_; }

  private:
    kox_protocol *stack_ = nullptr;
    int handle_ = -1;
};

// One command both ways: `code` with `params`, answered with `answer_len`
// bytes.
void compare(benchmark::State &state, uint16_t code, const uint8_t *params, uint32_t params_len,
             uint32_t answer_len) {
    DriverSession s;
    uint8_t resp[64];
    uint32_t len = 0, dev = 0;
    auto legacy = [&] {
        bool ok = kox_exec_command(s.handle(), uint8_t(code >> 8), uint8_t(code), params,
                                   params_len, 100, &dev, resp, &len, sizeof resp) == KOX_DRV_OK;
        benchmark::DoNotOptimize(resp);
        return ok && len == answer_len;
    };
    auto library = [&] {
        bool ok = kox_exec_cmd(s.stack(), code, params, params_len, resp, sizeof resp, &len, 100) ==
                  KOX_OK;
        benchmark::DoNotOptimize(resp);
        return ok && len == answer_len;
    };
    if (s.handle() < 0 || !legacy() || !library()) {
        state.SkipWithError("session or first command failed");
        return;
    }
    Side driver, lib;
    uint64_t driver_allocations = 0;
    for (auto _ : state) {
        kox_test::AllocationCounter allocations;
        bool ok = kox_ratio::timed_batch(driver, kBatch, legacy);
        driver_allocations += allocations.count();
        ok = ok && kox_ratio::timed_batch(lib, kBatch, library);
        if (!ok) {
            state.SkipWithError("command failed");
            break;
        }
    }
    state.counters["driver_ns"] = driver.cpu_per_run();
    state.counters["lib_ns"] = lib.cpu_per_run();
    state.counters["driver/lib"] = kox_ratio::ratio(driver.cpu_per_run(), lib.cpu_per_run());
    state.counters["allocs/cmd"] =
        driver.runs ? double(driver_allocations) / double(driver.runs) : 0.0;
}

void BM_DriverExecCommandGetInfo(benchmark::State &state) {
    compare(state, 0x0004, nullptr, 0, 41);
}
BENCHMARK(BM_DriverExecCommandGetInfo);

void BM_DriverExecCommandCfgGetValue(benchmark::State &state) {
    const uint8_t params[] = {0x01, 0x02, 0x03};
    compare(state, 0x0008, params, sizeof params, 1 + kox_bench::InProcessReader::kValueLen);
}
BENCHMARK(BM_DriverExecCommandCfgGetValue);

// One wrapper call after another on the same session, one benchmark per way
// a wrapper row runs: fixed fields (answered with a reader status), an
// answer that may come short, a parse hook (answered with a reader status)
// and a counted answer read by hand. Counter: library allocations per call
// (the counted answer's work buffer is one).
template <typename Call>
void wrapper_calls(benchmark::State &state, Call call) {
    DriverSession s;
    if (s.handle() < 0 || !call(s.handle())) {
        state.SkipWithError("session or first call failed");
        return;
    }
    uint64_t allocations = 0, calls = 0;
    for (auto _ : state) {
        kox_test::AllocationCounter counted;
        bool ok = call(s.handle());
        allocations += counted.count();
        ++calls;
        if (!ok) {
            state.SkipWithError("call failed");
            break;
        }
    }
    state.counters["allocs/call"] = calls ? double(allocations) / double(calls) : 0.0;
}

void BM_WrapperMifReadUnsupported(benchmark::State &state) {
    uint8_t data[16];
    uint32_t dev = 0;
    wrapper_calls(state,
                  [&](int h) { return mifcmd_read(h, 1, data, &dev) == KOX_DRV_READER_STATUS; });
}
BENCHMARK(BM_WrapperMifReadUnsupported);

void BM_WrapperGetInfo(benchmark::State &state) {
    char text[KOX_DRV_SYS_INFO_SIZE];
    uint32_t dev = 0;
    wrapper_calls(state, [&](int h) {
        bool ok = syscmd_get_info(h, text, &dev) == KOX_DRV_OK;
        benchmark::DoNotOptimize(text);
        return ok;
    });
}
BENCHMARK(BM_WrapperGetInfo);

void BM_WrapperVhlAtrUnsupported(benchmark::State &state) {
    uint8_t atr[KOX_DRV_VHL_ATR_SIZE], length = 0;
    uint32_t dev = 0;
    wrapper_calls(
        state, [&](int h) { return vhl_get_atr(h, &length, atr, &dev) == KOX_DRV_READER_STATUS; });
}
BENCHMARK(BM_WrapperVhlAtrUnsupported);

void BM_WrapperCfgGetValue(benchmark::State &state) {
    uint8_t value[32];
    uint32_t length = 0, dev = 0;
    wrapper_calls(state, [&](int h) {
        bool ok =
            syscmd_cfg_get_value(h, 0x0102, 3, value, &length, sizeof value, &dev) == KOX_DRV_OK;
        benchmark::DoNotOptimize(value);
        return ok && length == kox_bench::InProcessReader::kValueLen;
    });
}
BENCHMARK(BM_WrapperCfgGetValue);

} // namespace
