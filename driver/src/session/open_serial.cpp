// Serial sessions: "\\.\COM<n>" for port index n-1, or the device path in
// the environment variable KOX_COM<n>.
#include "session/open_stack.h"
#include "session/serial_port.h"

#include "kox_rs232.h"

#include <iterator>

using namespace kox::drv;

namespace {

// Indexed by baud_index, so the order is part of the interface: index 5 is 9600, and 500000 stands
// last, at 14, out of numeric order.
constexpr uint32_t kBitRates[] = {300,   600,   1200,  2400,   4800,   9600,   14400, 19200,
                                  28800, 38400, 57600, 115200, 576000, 921600, 500000};
static_assert(std::size(kBitRates) == 15);

constexpr char kParities[] = {'N', 'O', 'E'};

struct SerialLine {
    const char *path;
    uint32_t bit_rate;
    char parity;
};

kox_protocol *make_rs232(const void *context) {
    auto *line = static_cast<const SerialLine *>(context);
    return kox_create_rs232(line->path, line->bit_rate, line->parity);
}

} // namespace

extern "C" KOX_DRV_API kox_drv_status kox_open_serial_session(int *handle, int port, int baud_index,
                                                              int parity_index) {
    SerialPortName name;
    SerialLine line;
    line.path = serial_port(port, name);
    if (!line.path) return KOX_DRV_INVALID_PARAMETER;
    if (baud_index < 0 || baud_index >= int(std::size(kBitRates))) return KOX_DRV_INVALID_PARAMETER;
    if (parity_index < 0 || parity_index >= int(std::size(kParities)))
        return KOX_DRV_INVALID_PARAMETER;
    if (!handle) return KOX_DRV_INVALID_PARAMETER;
    line.bit_rate = kBitRates[baud_index];
    line.parity = kParities[parity_index];
    return open_standard(handle, make_rs232, &line);
}
