// Commands over a pseudo-terminal against kox-sim: the library's serial
// transport beside a plain poll/read loop that sends the same command on the
// same terminal. Rate (wall time) and CPU per command of both, and ratios.
#include "side_by_side.h"
#include "support/child_process.h"

#include "kox_lib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

#ifdef KOX_SIM_PATH
namespace {

using kox_ratio::Side;

// kox-sim in a child process, for the benchmark's lifetime; it prints its
// port on its first line.
class Sim {
  public:
    Sim() : child_(KOX_SIM_PATH, {}), port_(child_.read_line()) {}
    const std::string &port() const { return port_; }

  private:
    kox_test::ChildProcess child_;
    std::string port_;
};

// The plain loop: write the wire frame, then poll and read until the
// answer the header announces is complete.
bool raw_get_info(int fd) {
    static const uint8_t kCmd[] = {0x0C, 0x00, 0x04, 0x00, 0x00};
    if (write(fd, kCmd, sizeof kCmd) != ssize_t(sizeof kCmd)) return false;
    uint8_t buf[128];
    size_t got = 0, want = 4;
    while (got < want) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 1000) != 1) return false;
        ssize_t n = read(fd, buf + got, sizeof buf - got);
        if (n <= 0) return false;
        got += size_t(n);
        if (got >= 4) want = 4 + size_t(buf[3]);
    }
    benchmark::DoNotOptimize(buf);
    return got == want && buf[1] == 0x00 && buf[2] == 0x04;
}

void BM_SerialAgainstRawLoop(benchmark::State &state) {
    Sim sim;
    int fd = sim.port().empty() ? -1 : open(sim.port().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    termios t{};
    if (fd < 0 || tcgetattr(fd, &t) != 0) {
        state.SkipWithError("kox-sim did not start");
        return;
    }
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    setenv("KOX_LOGS", "disabled", 1);
    kox_protocol *stack = kox_create();
    uint8_t info[KOX_SYS_INFO_LEN];
    if (!stack || kox_set_io(stack, kox_create_rs232(sim.port().c_str(), 115200, 'N')) != KOX_OK ||
        kox_open(stack) != KOX_OK || kox_exec_Sys_GetInfo(stack, info) != KOX_OK ||
        !raw_get_info(fd)) {
        state.SkipWithError("first command failed");
        if (stack) kox_destroy(stack);
        close(fd);
        return;
    }
    Side lib, raw;
    constexpr int kBatch = 20;
    for (auto _ : state) {
        bool ok = kox_ratio::timed_batch(
            lib, kBatch, [&] { return kox_exec_Sys_GetInfo(stack, info) == KOX_OK; });
        ok = ok && kox_ratio::timed_batch(raw, kBatch, [&] { return raw_get_info(fd); });
        if (!ok) {
            state.SkipWithError("command failed");
            break;
        }
    }
    state.counters["lib_us"] = lib.wall_per_run() / 1000;
    state.counters["raw_us"] = raw.wall_per_run() / 1000;
    // At least 0.95: the library's command rate against the raw loop's.
    state.counters["rate_lib/raw"] = kox_ratio::ratio(raw.wall_per_run(), lib.wall_per_run());
    state.counters["lib_cpu_us"] = lib.cpu_per_run() / 1000;
    state.counters["raw_cpu_us"] = raw.cpu_per_run() / 1000;
    // At most 1.2: CPU per command against the raw loop's.
    state.counters["cpu_lib/raw"] = kox_ratio::ratio(lib.cpu_per_run(), raw.cpu_per_run());
    kox_destroy(stack);
    close(fd);
}
BENCHMARK(BM_SerialAgainstRawLoop)->UseRealTime();

} // namespace
#endif
