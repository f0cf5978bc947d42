// USB HID sessions, selected by the reader's serial number as decimal text.
#include "session/open_stack.h"

#include "kox_usb_hid.h"

#include <cerrno>
#include <cstdlib>

using namespace kox::drv;

namespace {

// Reads the whole text as a signed 64-bit decimal number (leading white
// space and a sign allowed, clamped to the 64-bit range); NULL and "" are 0.
bool parse_serial(const char *text, int64_t *serial) {
    *serial = 0;
    if (!text || !*text) return true;
    char *end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0') return false;
    *serial = value; // strtoll clamps out-of-range values (ERANGE)
    return true;
}

kox_protocol *make_usb_hid(const void *context) {
    return kox_create_usb_hid(*static_cast<const int64_t *>(context));
}

} // namespace

extern "C" KOX_DRV_API kox_drv_status kox_open_hid_session(int *handle, const char *serial) {
    int64_t number = 0;
    if (!handle || !parse_serial(serial, &number)) return KOX_DRV_INVALID_PARAMETER;
    return open_standard(handle, make_usb_hid, &number);
}
