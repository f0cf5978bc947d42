#include "host/secret_bytes.h"

#include <windows.h>

#include <cstdint>

namespace kox::host {

void wipe(void *bytes, size_t length) {
    SecureZeroMemory(bytes, length);
}

bool equal_in_constant_time(const void *a, const void *b, size_t length) {
    // Every byte is looked at whatever came before; the volatile reads keep
    // the compiler from ending the loop at the first difference.
    const volatile uint8_t *x = static_cast<const volatile uint8_t *>(a);
    const volatile uint8_t *y = static_cast<const volatile uint8_t *>(b);
    uint8_t differ = 0;
    for (size_t i = 0; i < length; ++i) differ |= uint8_t(x[i] ^ y[i]);
    return differ == 0;
}

} // namespace kox::host
