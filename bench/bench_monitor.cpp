// Cost of the traffic log on a plain command round trip (kox_exec_cmd
// through a standard stack over an in-process reader): without monitor, with
// logging disabled, in the default mode without a log directory (every event
// still forms the log path and tries the file), and with logging enabled
// (two lines per command, each flushed).
#include "kox_lib.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers every wire frame at once with status OK and two payload bytes.
kox_protocol *in_process_reader() {
    kox_protocol *p = kox_create_custom(2);
    p->send_frame = [](kox_protocol *self) {
        const uint8_t *wire = self->send_frm.data;
        uint8_t answer[] = {0x04, wire[1], wire[2], 0x02, 0xAB, 0xCD};
        kox_frame_write_start(&self->recv_frm);
        kox_frame_write(&self->recv_frm, answer, sizeof answer);
        return KOX_OK;
    };
    p->recv_any_frame = [](kox_protocol *self, uint32_t) {
        self->recv_time = 0;
        return KOX_OK;
    };
    p->recv_frame = nullptr;
    p->flush = [](kox_protocol *) { return KOX_OK; };
    p->get_id = [](kox_protocol *, const char **kind, kox_frame *id) {
        *kind = "USB/HID";
        kox_frame_write_start(id);
        kox_frame_write(id, "00012345", 9);
        return KOX_OK;
    };
    return p;
}

enum class Setup { NoMonitor, Disabled, DefaultNoDirectory, Enabled };

// A private home for the run; logs (enabled mode) go below it.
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

  private:
    std::string path_;
    std::string old_home_;
};

void round_trip(benchmark::State &state, Setup setup) {
    BenchHome home;
    const char *mode = setup == Setup::Disabled  ? "disabled"
                       : setup == Setup::Enabled ? "enabled"
                                                 : nullptr;
    if (mode)
        setenv("KOX_LOGS", mode, 1);
    else
        unsetenv("KOX_LOGS");
    kox_protocol *stack = kox_create();
    if (setup == Setup::NoMonitor) kox_suppress_monitoring(stack);
    if (kox_set_io(stack, in_process_reader()) != KOX_OK || kox_open(stack) != KOX_OK) {
        state.SkipWithError("cannot open the stack");
        kox_destroy(stack);
        return;
    }
    const uint8_t params[] = {0x00, 0x01, 0x02};
    uint8_t resp[8];
    uint32_t len = 0;
    for (auto _ : state) {
        kox_errcode rc =
            kox_exec_cmd(stack, 0x0008, params, sizeof params, resp, sizeof resp, &len, 100);
        if (rc != KOX_OK) {
            state.SkipWithError("command failed");
            break;
        }
        benchmark::DoNotOptimize(resp);
    }
    kox_destroy(stack);
}

void BM_ExecCmd_NoMonitor(benchmark::State &state) {
    round_trip(state, Setup::NoMonitor);
}
void BM_ExecCmd_LogDisabled(benchmark::State &state) {
    round_trip(state, Setup::Disabled);
}
void BM_ExecCmd_DefaultNoLogDirectory(benchmark::State &state) {
    round_trip(state, Setup::DefaultNoDirectory);
}
void BM_ExecCmd_LogEnabled(benchmark::State &state) {
    round_trip(state, Setup::Enabled);
}

// The floors of the two logged cases on this machine: what the operating
// system takes for one event without a log directory (directory test and a
// failed open), and for the two flushed lines of a logged command.
void BM_Floor_MissingDirectoryEvent(benchmark::State &state) {
    BenchHome home;
    std::string base = std::getenv("HOME");
    std::string dir = base + "/kox-logs-2026-12-22/";
    std::string file = base + "/kox-logs/2026-12-22/HID-00012345.html";
    for (auto _ : state) {
        struct stat st;
        benchmark::DoNotOptimize(stat(dir.c_str(), &st));
        int fd = open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
}

void BM_Floor_TwoFlushedLines(benchmark::State &state) {
    BenchHome home;
    std::string file = std::string(std::getenv("HOME")) + "/floor.html";
    int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    char line[160];
    memset(line, 'x', sizeof line);
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fd, line, sizeof line));
        benchmark::DoNotOptimize(write(fd, line, sizeof line));
    }
    close(fd);
}

} // namespace

BENCHMARK(BM_Floor_MissingDirectoryEvent);
BENCHMARK(BM_Floor_TwoFlushedLines);
BENCHMARK(BM_ExecCmd_NoMonitor);
BENCHMARK(BM_ExecCmd_LogDisabled);
BENCHMARK(BM_ExecCmd_DefaultNoLogDirectory);
BENCHMARK(BM_ExecCmd_LogEnabled);
