// The host side of one command against a hand-written loop that builds and
// parses the same bytes, through the shared library as applications link
// it, with logging disabled. The reader is a bottom layer inside the
// process (in_process_reader.h).
#include "in_process_reader.h"
#include "side_by_side.h"

#include "kox_lib.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

using kox_bench::InProcessReader;
using kox_ratio::Side;

constexpr uint16_t kGetInfo = InProcessReader::kGetInfo;
constexpr uint16_t kEcho = InProcessReader::kEcho;
constexpr uint32_t kMaxPayload = InProcessReader::kMaxPayload;

// The reader of the stack opened last; the hand loop answers into its
// buffer too, so that both sides copy from and into the same memory.
InProcessReader *g_reader = nullptr;

// An opened standard stack with logging disabled over the reader; without
// its monitor when `monitor` is false. Null when it could not be made.
kox_protocol *open_stack(bool monitor = true) {
    setenv("KOX_LOGS", "disabled", 1);
    kox_protocol *stack = kox_create();
    kox_protocol *reader = InProcessReader::create();
    if (!stack || !reader) {
        if (stack) kox_destroy(stack);
        if (reader) kox_destroy(reader);
        return nullptr;
    }
    g_reader = InProcessReader::of(reader);
    if (!monitor) kox_suppress_monitoring(stack);
    if (kox_set_io(stack, reader) != KOX_OK || kox_open(stack) != KOX_OK) {
        kox_destroy(stack);
        return nullptr;
    }
    return stack;
}

// The same bytes by hand: the wire frame built, answered, parsed.
bool hand_exec(uint16_t code, const uint8_t *params, uint32_t n, uint8_t *resp, uint32_t size) {
    static uint8_t wire[kMaxPayload + 8];
    uint8_t *answer = g_reader->bytes;
    wire[0] = 0x0C;
    wire[1] = uint8_t(code >> 8);
    wire[2] = uint8_t(code);
    wire[3] = uint8_t(n);
    wire[4] = uint8_t(n >> 8);
    memcpy(wire + 5, params, n);
    benchmark::ClobberMemory();
    uint32_t len = InProcessReader::own_answer(
        uint16_t(wire[1] << 8 | wire[2]), {wire + 5, uint32_t(wire[3] | wire[4] << 8)}, answer);
    benchmark::ClobberMemory();
    // The reader's frames have a two-byte length.
    const uint8_t *a = answer;
    if (len < 5 || !(a[0] & 0x04) || uint16_t(a[1] << 8 | a[2]) != code) return false;
    uint32_t payload = a[3] | uint32_t(a[4]) << 8;
    if (payload != len - 5 || payload > size) return false;
    memcpy(resp, a + 5, payload);
    benchmark::DoNotOptimize(resp);
    return true;
}

constexpr int kBatch = 200;

// Sys.GetInfo through the stack against the hand loop; argument 0: the
// standard stack with KOX_LOGS=disabled, 1: without monitor.
void BM_GetInfoAgainstHandLoop(benchmark::State &state) {
    kox_protocol *stack = open_stack(state.range(0) == 0);
    uint8_t info[KOX_SYS_INFO_LEN];
    if (!stack || kox_exec_Sys_GetInfo(stack, info) != KOX_OK) {
        state.SkipWithError("stack or first command failed");
        return;
    }
    Side lib, hand;
    for (auto _ : state) {
        bool ok = kox_ratio::timed_batch(
            lib, kBatch, [&] { return kox_exec_Sys_GetInfo(stack, info) == KOX_OK; });
        ok = ok && kox_ratio::timed_batch(hand, kBatch, [&] {
                 return hand_exec(kGetInfo, nullptr, 0, info, sizeof info);
             });
        if (!ok) {
            state.SkipWithError("command failed");
            break;
        }
    }
    state.counters["lib_ns"] = lib.cpu_per_run();
    state.counters["hand_ns"] = hand.cpu_per_run();
    state.counters["lib/hand"] = kox_ratio::ratio(lib.cpu_per_run(), hand.cpu_per_run());
    kox_destroy(stack);
}
BENCHMARK(BM_GetInfoAgainstHandLoop)->ArgName("no_monitor")->Arg(0)->Arg(1);

// Cost per payload byte: the difference between a large and a small echo,
// per byte, through the stack and by hand.
void BM_PayloadBytesAgainstHandLoop(benchmark::State &state) {
    constexpr uint32_t kSmall = 64, kLarge = kMaxPayload;
    kox_protocol *stack = open_stack();
    static uint8_t params[kLarge], resp[kLarge];
    for (uint32_t i = 0; i < kLarge; ++i) params[i] = uint8_t(i * 13);
    uint32_t len = 0;
    auto lib_echo = [&](uint32_t n) {
        return kox_exec_cmd(stack, kEcho, params, n, resp, n, &len, 1000) == KOX_OK && len == n;
    };
    if (!stack || !lib_echo(kLarge)) {
        state.SkipWithError("stack or first command failed");
        return;
    }
    Side lib_small, lib_large, hand_small, hand_large;
    constexpr int kEchoBatch = 20;
    for (auto _ : state) {
        bool ok = kox_ratio::timed_batch(lib_small, kEchoBatch, [&] { return lib_echo(kSmall); });
        ok = ok && kox_ratio::timed_batch(lib_large, kEchoBatch, [&] { return lib_echo(kLarge); });
        ok = ok && kox_ratio::timed_batch(hand_small, kEchoBatch, [&] {
                 return hand_exec(kEcho, params, kSmall, resp, kLarge);
             });
        ok = ok && kox_ratio::timed_batch(hand_large, kEchoBatch, [&] {
                 return hand_exec(kEcho, params, kLarge, resp, kLarge);
             });
        if (!ok) {
            state.SkipWithError("command failed");
            break;
        }
    }
    const double bytes = double(kLarge - kSmall);
    double lib = (lib_large.cpu_per_run() - lib_small.cpu_per_run()) / bytes;
    double hand = (hand_large.cpu_per_run() - hand_small.cpu_per_run()) / bytes;
    state.counters["lib_ns/byte"] = lib;
    state.counters["hand_ns/byte"] = hand;
    state.counters["lib/hand"] = kox_ratio::ratio(lib, hand);
    // The echoes themselves: a cheaper fixed cost per command makes the small
    // one cheaper and so raises the difference a little, with the large one
    // no dearer.
    state.counters["lib_64B_ns"] = lib_small.cpu_per_run();
    state.counters["lib_16KiB_ns"] = lib_large.cpu_per_run();
    state.counters["hand_64B_ns"] = hand_small.cpu_per_run();
    state.counters["hand_16KiB_ns"] = hand_large.cpu_per_run();
    kox_destroy(stack);
}
BENCHMARK(BM_PayloadBytesAgainstHandLoop);

} // namespace
