/*
 * Builds the default port name first, then lets a non-empty environment variable replace it.
 */
#include "session/serial_port.h"

#include <cstdio>
#include <cstdlib>

const char *kox_drv_serial_port(int port, SerialPortName &name) {
    // Widened before adding, since the largest int plus one would overflow.
    const long long number = static_cast<long long>(port) + 1;
    int n = std::snprintf(name.text, sizeof name.text, "\\\\.\\COM%lld", number);
    if (n <= 0 || static_cast<size_t>(n) > kSerialPortNameMax) return nullptr;
    char variable[32];
    std::snprintf(variable, sizeof variable, "KOX_COM%lld", number);
    const char *path = secure_getenv(variable);
    return path && *path ? path : name.text;
}
