// Serial sessions: "\\.\COM<n>" for port index n-1, or the device path in
// the environment variable KOX_COM<n>.
#include "session/open_stack.h"

#include "kox_rs232.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

constexpr uint32_t kBitRates[] = {300,   600,   1200,  2400,   4800,   9600,   14400, 19200,
                                  28800, 38400, 57600, 115200, 576000, 921600, 500000};
static_assert(std::size(kBitRates) == 15);

constexpr char kParities[] = {'N', 'O', 'E'};

// The longest port name: "\\.\COM" and eight characters of number.
constexpr size_t kPortNameMax = 15;

struct SerialLine {
    char name[kPortNameMax + 1];
    const char *path; // the name, or the KOX_COM<n> override
    uint32_t bit_rate;
    char parity;
};

// The port name of index `port`; false when it would not fit.
bool port_name(int port, char (&name)[kPortNameMax + 1]) {
    long long number = static_cast<long long>(port) + 1;
    int n = std::snprintf(name, sizeof name, "\\\\.\\COM%lld", number);
    return n > 0 && static_cast<size_t>(n) <= kPortNameMax;
}

// KOX_COM<n> when it is set and not empty; ignored in privileged programs.
const char *port_override(int port) {
    char variable[32];
    std::snprintf(variable, sizeof variable, "KOX_COM%lld", static_cast<long long>(port) + 1);
    const char *path = secure_getenv(variable);
    return path && *path ? path : nullptr;
}

kox_protocol *make_rs232(const void *context) {
    auto *line = static_cast<const SerialLine *>(context);
    return kox_create_rs232(line->path, line->bit_rate, line->parity);
}

} // namespace

extern "C" KOX_DRV_API kox_drv_status kox_open_serial_session(int *handle, int port, int baud_index,
                                                              int parity_index) {
    SerialLine line;
    if (!port_name(port, line.name)) return KOX_DRV_INVALID_PARAMETER;
    if (baud_index < 0 || baud_index >= int(std::size(kBitRates))) return KOX_DRV_INVALID_PARAMETER;
    if (parity_index < 0 || parity_index >= int(std::size(kParities)))
        return KOX_DRV_INVALID_PARAMETER;
    if (!handle) return KOX_DRV_INVALID_PARAMETER;
    const char *path = port_override(port);
    line.path = path ? path : line.name;
    line.bit_rate = kBitRates[baud_index];
    line.parity = kParities[parity_index];
    return kox_drv_open_standard(handle, make_rs232, &line);
}
