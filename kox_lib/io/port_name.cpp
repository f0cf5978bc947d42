// Port names as applications write them, the same on every platform.
#include "io/serial_line.h"

#include <cstring>
#include <strings.h>

namespace kox::serial {
namespace {

// Both functions work on the text alone, without opening a port. com_number does not strip the
// device prefix itself, so a prefixed name yields 0 unless without_device_prefix is applied first.
constexpr char kDevicePrefix[] = "\\\\.\\"; // the four characters \\.\ ...
constexpr size_t kDevicePrefixLength = sizeof kDevicePrefix - 1;
static_assert(kDevicePrefixLength == 4);
constexpr unsigned kMaxComNumber = 256;

} // namespace

// Accepts 1 to 256 in at most three digits, in any letter case, and gives 0 otherwise: "com12"
// gives 12, "COM257" gives 0.
unsigned com_number(const char *name) {
    if (strncasecmp(name, "COM", 3) != 0) return 0;
    const char *digits = name + 3;
    size_t count = strspn(digits, "0123456789");
    if (count == 0 || count > 3 || digits[count] != '\0') return 0;
    unsigned n = 0;
    for (size_t i = 0; i < count; ++i) n = n * 10 + unsigned(digits[i] - '0');
    return n <= kMaxComNumber ? n : 0;
}

// The result points into `name`, so it lives no longer than that string.
const char *without_device_prefix(const char *name) {
    return strncmp(name, kDevicePrefix, kDevicePrefixLength) == 0 ? name + kDevicePrefixLength
                                                                  : name;
}

} // namespace kox::serial
