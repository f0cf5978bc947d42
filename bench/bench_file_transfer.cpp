// File transfer rate of the legacy driver over a pseudo-terminal at 115200
// bit/s, against the simulated reader moving bytes at that rate (kox-sim
// --pace), as a share of what the wire allows: the counter wire_ratio is the
// time the transfer's frames take on the line divided by the time it took.
#include "kox_driver.h"
#include "kox_lib.h"
#include "server/pty_server.h"

#include <benchmark/benchmark.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kBitRate = 115200;
constexpr uint32_t kBitsPerChar = 10; // 8N1
constexpr uint32_t kWriteBlock = 125, kReadBlock = 126;
const std::string kName = "bench.bin";

// Wire bytes of one exchange: the host frame (control, code, two length
// bytes, parameters) and the reader's (control, code, length, payload).
uint64_t exchange_bytes(uint64_t params, uint64_t payload) {
    return (5 + params) + (4 + payload + (payload > 255 ? 1 : 0));
}

uint64_t write_wire_bytes(uint64_t size) {
    uint64_t n = exchange_bytes(1 + kName.size(), 2) + exchange_bytes(1, 0);
    for (uint64_t at = 0; at < size; at += kWriteBlock)
        n += exchange_bytes(3 + std::min<uint64_t>(kWriteBlock, size - at), 0);
    return n;
}

uint64_t read_wire_bytes(uint64_t size) {
    uint64_t n = exchange_bytes(1 + kName.size(), 0) + exchange_bytes(1, 0);
    for (uint64_t at = 0; at < size; at += kReadBlock)
        n += exchange_bytes(3, 2 + std::min<uint64_t>(kReadBlock, size - at));
    return n + exchange_bytes(3, 2); // the empty block that ends the file
}

// The reader model on a paced pseudo-terminal, served from a thread, and a
// legacy session on it.
class PacedReader {
  public:
    // `file` goes into the reader's file store before it is served.
    explicit PacedReader(const std::vector<uint8_t> *file = nullptr) : server_(reader_) {
        if (file) reader_.state().files.put(kName, *file);
        std::string error;
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (!server_.open("", error) || stop_ < 0) return;
        server_.set_pacing(true);
        thread_ = std::thread([this] {
            std::string e;
            server_.run(stop_, e);
        });
        stack_ = kox_create();
        if (!stack_ || kox_suppress_monitoring(stack_) != KOX_OK ||
            kox_set_io(stack_, kox_create_rs232(server_.slave_path().c_str(), kBitRate, 'N')) !=
                KOX_OK ||
            kox_open(stack_) != KOX_OK)
            return;
        ok_ = kox_open_koxlib_session(&handle_, stack_) == KOX_DRV_OK;
    }
    ~PacedReader() {
        if (handle_ >= 0) kox_close_session(handle_);
        if (stack_) kox_destroy(stack_);
        if (thread_.joinable()) {
            uint64_t one = 1;
            if (write(stop_, &one, sizeof one) == sizeof one) thread_.join();
        }
        if (stop_ >= 0) close(stop_);
    }
    PacedReader(const PacedReader &) = delete;
    PacedReader &operator=(const PacedReader &) = delete;

    bool ok() const { return ok_; }
    int handle() const { return handle_; }

  private:
    kox::sim::Reader reader_;
    kox::sim::PtyServer server_;
    int stop_ = -1;
    std::thread thread_;
    kox_protocol *stack_ = nullptr;
    int handle_ = -1;
    bool ok_ = false;
};

std::vector<uint8_t> contents(size_t n) {
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 7 + 3);
    return data;
}

void report(benchmark::State &state, uint64_t payload, uint64_t wire_bytes) {
    double wire_seconds = double(wire_bytes) * kBitsPerChar / kBitRate;
    // Wire time per iteration over the real time per iteration.
    state.counters["wire_ratio"] =
        benchmark::Counter(wire_seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["limit_Bps"] = double(payload) / wire_seconds;
    state.SetBytesProcessed(int64_t(payload * state.iterations()));
}

void BM_FileWrite(benchmark::State &state) {
    PacedReader r;
    if (!r.ok()) return state.SkipWithError("no session on the paced pseudo-terminal");
    auto data = contents(size_t(state.range(0)));
    for (auto _ : state) {
        bool ok = ftok_open_file(r.handle(), kName.c_str(), 'W', nullptr) == KOX_DRV_OK &&
                  ftok_write_file(r.handle(), data.data(), uint32_t(data.size()), nullptr) ==
                      KOX_DRV_OK &&
                  ftok_close_file(r.handle(), 1, nullptr) == KOX_DRV_OK;
        if (!ok) return state.SkipWithError("the transfer failed");
    }
    report(state, data.size(), write_wire_bytes(data.size()));
}

void BM_FileRead(benchmark::State &state) {
    auto data = contents(size_t(state.range(0)));
    PacedReader r(&data);
    if (!r.ok()) return state.SkipWithError("no session on the paced pseudo-terminal");
    std::vector<uint8_t> buf(data.size() + kReadBlock);
    for (auto _ : state) {
        uint32_t count = 0;
        bool ok = ftok_open_file(r.handle(), kName.c_str(), 'R', nullptr) == KOX_DRV_OK &&
                  ftok_read_file(r.handle(), buf.data(), &count, uint32_t(buf.size()), nullptr) ==
                      KOX_DRV_OK &&
                  count == data.size() && ftok_close_file(r.handle(), 0, nullptr) == KOX_DRV_OK;
        if (!ok) return state.SkipWithError("the transfer failed");
    }
    report(state, data.size(), read_wire_bytes(data.size()));
}

BENCHMARK(BM_FileWrite)
    ->Arg(16 * 1024)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FileRead)->Arg(16 * 1024)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
