// Koxlib sessions (a stack the application built) and the session kinds of
// the older interface that are no longer supported.
#include "internal.h"

using namespace kox::drv;

extern "C" KOX_DRV_API kox_drv_status kox_open_koxlib_session(int *handle, kox_protocol *stack) {
    if (!handle || !stack) return KOX_DRV_INVALID_PARAMETER;
    if (!alloc_slot(handle)) return KOX_DRV_TOO_MANY_HANDLES;
    store_session(*handle, stack, false);
    return KOX_DRV_OK;
}

namespace {

kox_drv_status unsupported_session(int *handle) {
    if (handle) *handle = -1;
    return KOX_DRV_IO_ERROR;
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status kox_open_usb_session(int *handle, ...) {
    return unsupported_session(handle);
}
KOX_DRV_API kox_drv_status kox_open_pcsc_session(int *handle, ...) {
    return unsupported_session(handle);
}
KOX_DRV_API kox_drv_status kox_open_pcsc_handle_session(int *handle, ...) {
    return unsupported_session(handle);
}
KOX_DRV_API kox_drv_status kox_open_rs485_session(int *handle, ...) {
    return unsupported_session(handle);
}

} // extern "C"
