// kox_get_io_error(): the recorded reason of the transport at the bottom of
// a stack, or of a transport object itself.
#include "io/io_error.h"

#include "core/protocol.h"
#include "io/transport.h"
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

// The reason the stack's transport keeps, found through its description.
const OsError *recorded_error(kox_protocol *p) {
    Transport t = transport_of_stack(p);
    return t.kind ? t.kind->os_error(t.object) : nullptr;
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
