// kox_get_io_error(): the recorded reason of the transport at the bottom of
// a stack, or of a transport object itself.
#include "io/io_error.h"

#include "core/protocol.h"
#include "io/rs232.h"
#include "io/usb_hid.h"
#include "kox_io_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kox::io {

void clear(OsError *e) {
    e->code = 0;
    e->device[0] = '\0';
}

void record(OsError *e, int code, const char *device) {
    e->code = code ? code : EIO;
    snprintf(e->device, sizeof e->device, "%s", device ? device : "");
}

namespace {

const OsError *recorded_error(kox_protocol *p) {
    if (kox_protocol *q = find_protocol(p, KOX_PROTOCOL_RS232, KOX_LAYER_IO);
        q && q->protocol_id == KOX_PROTOCOL_RS232)
        return &layer_of<rs232::Rs232>(q)->os_error;
    if (kox_protocol *q = find_protocol(p, KOX_PROTOCOL_USB_HID, KOX_LAYER_IO);
        q && q->protocol_id == KOX_PROTOCOL_USB_HID)
        return &layer_of<usb::UsbHid>(q)->os_error;
    return nullptr;
}

} // namespace

} // namespace kox::io

KOX_API kox_errcode kox_get_io_error(kox_protocol *p, kox_io_error *out) {
    if (!p || !out) return KOX_ERR_INVALID_API_CALL;
    out->os_error = 0;
    out->text = "";
    out->device[0] = '\0';
    const kox::io::OsError *e = kox::io::recorded_error(p);
    if (!e || e->code == 0) return KOX_OK;
    out->os_error = e->code;
    const char *text = kox::io::error_text(e->code);
    out->text = text ? text : "Unknown error";
    memcpy(out->device, e->device, sizeof out->device);
    return KOX_OK;
}
