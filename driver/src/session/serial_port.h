// Which device a serial session opens.
#pragma once

#include <cstddef>

namespace kox::drv {

// The longest port name: "\\.\COM" and eight characters of number.
inline constexpr size_t kSerialPortNameMax = 15;

struct SerialPortName {
    char text[kSerialPortNameMax + 1];
};

// The device for port index `port`: the value of KOX_COM<port+1> when it is
// set and not empty (ignored in privileged programs), else the name
// "\\.\COM<port+1>" written into `name`. Null when that name would be longer
// than kSerialPortNameMax characters.
const char *serial_port(int port, SerialPortName &name);

} // namespace kox::drv
