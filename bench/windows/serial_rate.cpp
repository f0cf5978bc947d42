// Command rate on COM1 under wine (or Windows): Sys.GetInfo through the
// library's standard stack against the same exchange as a bare loop of
// WriteFile and ReadFile on the port, in alternating rounds, so that both
// see the same machine. Prints the rates of each round and the median ratio.
//   serial_rate [PORT [ROUNDS [COMMANDS]]]     (COM1, 15, 300)
// scripts/bench_windows.sh runs it against kox-sim.
#include "kox_cmd.h"
#include "kox_protocol.h"
#include "kox_rs232.h"
#include "protocol/wire_frame.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kSysGetInfo = 0x0004;

double seconds_now() {
    LARGE_INTEGER f{}, c{};
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) / double(f.QuadPart);
}

// The bare loop: the port set up once, the command's bytes written, the
// answer's known length read back.
class RawPort {
  public:
    explicit RawPort(const std::string &name) {
        std::string path = "\\\\.\\" + name;
        h_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
        if (h_ == INVALID_HANDLE_VALUE) return;
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        GetCommState(h_, &dcb);
        dcb.BaudRate = 115200;
        dcb.ByteSize = 8;
        dcb.StopBits = ONESTOPBIT;
        dcb.Parity = NOPARITY;
        dcb.fBinary = TRUE;
        dcb.fOutX = dcb.fInX = FALSE;
        SetCommState(h_, &dcb);
        COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 1000, 0, 1000}; // any byte, else 1 s
        SetCommTimeouts(h_, &t);
        PurgeComm(h_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    }
    ~RawPort() {
        if (ok()) CloseHandle(h_);
    }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
    // One exchange; false when the answer did not come whole.
    bool exchange(const std::vector<uint8_t> &request, std::vector<uint8_t> &answer) {
        DWORD n = 0;
        if (!WriteFile(h_, request.data(), DWORD(request.size()), &n, nullptr) ||
            n != request.size())
            return false;
        size_t got = 0;
        while (got < answer.size()) {
            if (!ReadFile(h_, answer.data() + got, DWORD(answer.size() - got), &n, nullptr) ||
                n == 0)
                return false;
            got += n;
        }
        return true;
    }
    // The length of the answer to `request`, learnt once: read until the
    // reader protocol's checker calls the frame complete.
    size_t answer_length(const std::vector<uint8_t> &request) {
        DWORD n = 0;
        WriteFile(h_, request.data(), DWORD(request.size()), &n, nullptr);
        kox_frame frame;
        kox_frame_init(&frame);
        kox::wire::Response response{};
        size_t length = 0;
        for (;;) {
            int need = kox::wire::response_checker(&frame, &response);
            if (need <= 0) {
                length = need == 0 ? frame.len : 0;
                break;
            }
            uint8_t *room = kox_frame_write_buf(&frame, uint32_t(need));
            if (!ReadFile(h_, room, DWORD(need), &n, nullptr) || n != DWORD(need)) break;
        }
        kox_frame_deinit(&frame);
        return length;
    }

  private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

double kox_rate(kox_protocol *stack, int commands, int *failures) {
    uint8_t info[KOX_SYS_INFO_LEN];
    double start = seconds_now();
    for (int i = 0; i < commands; ++i) *failures += kox_exec_Sys_GetInfo(stack, info) != KOX_OK;
    return commands / (seconds_now() - start);
}

double raw_rate(RawPort &port, const std::vector<uint8_t> &request, size_t answer_length,
                int commands, int *failures) {
    std::vector<uint8_t> answer(answer_length);
    double start = seconds_now();
    for (int i = 0; i < commands; ++i) *failures += !port.exchange(request, answer);
    return commands / (seconds_now() - start);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    const std::string port = argc > 1 ? argv[1] : "COM1";
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
    const int commands = argc > 3 ? std::atoi(argv[3]) : 300;

    kox_frame request_frame;
    kox_frame_init(&request_frame);
    kox::wire::build_command(&request_frame, kox::wire::kControlNormal, kSysGetInfo, {});
    std::vector<uint8_t> request(request_frame.data, request_frame.data + request_frame.len);
    kox_frame_deinit(&request_frame);

    std::vector<double> kox_rates, raw_rates, ratios;
    int kox_failures = 0, raw_failures = 0;
    for (int r = 0; r < rounds; ++r) {
        // Each side opens the port for its round: one holder at a time.
        kox_protocol *stack = kox_create();
        if (kox_set_io(stack, kox_create_rs232(port.c_str(), 115200, 'N')) != KOX_OK ||
            kox_open(stack) != KOX_OK) {
            std::fprintf(stderr, "serial_rate: cannot open %s through the library\n", port.c_str());
            return 1;
        }
        double k = kox_rate(stack, commands, &kox_failures);
        kox_destroy(stack);
        RawPort raw(port);
        size_t answer_length = raw.ok() ? raw.answer_length(request) : 0;
        if (answer_length == 0) {
            std::fprintf(stderr, "serial_rate: no answer on %s in the bare loop\n", port.c_str());
            return 1;
        }
        double b = raw_rate(raw, request, answer_length, commands, &raw_failures);
        kox_rates.push_back(k);
        raw_rates.push_back(b);
        ratios.push_back(k / b);
        std::printf("round %2d: library %7.1f/s  bare loop %7.1f/s  ratio %.3f\n", r + 1, k, b,
                    k / b);
    }
    std::printf("median: library %.1f commands/s, bare loop %.1f commands/s, ratio %.3f "
                "(%d rounds of %d; failures: library %d, bare loop %d)\n",
                median(kox_rates), median(raw_rates), median(ratios), rounds, commands,
                kox_failures, raw_failures);
    return kox_failures || raw_failures ? 1 : 0;
}
