#include "session/serial_port.h"

#include <cstdio>
#include <cstdlib>

namespace kox::drv {

namespace {

// The environment as a privileged program may trust it: Linux hides it from
// set-user-id programs; Windows has no such programs.
const char *trusted_getenv(const char *name) {
#ifdef _WIN32
    return std::getenv(name);
#else
    return secure_getenv(name);
#endif
}

} // namespace

const char *serial_port(int port, SerialPortName &name) {
    const long long number = static_cast<long long>(port) + 1;
    int n = std::snprintf(name.text, sizeof name.text, "\\\\.\\COM%lld", number);
    if (n <= 0 || static_cast<size_t>(n) > kSerialPortNameMax) return nullptr;
    char variable[32];
    std::snprintf(variable, sizeof variable, "KOX_COM%lld", number);
    const char *path = trusted_getenv(variable);
    return path && *path ? path : name.text;
}

} // namespace kox::drv
