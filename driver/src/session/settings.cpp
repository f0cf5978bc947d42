// Buffer sizes and setters the older interface kept: fixed answers, nothing
// stored, the reader not contacted.
#include "internal.h"

#include <initializer_list>

using namespace kox::drv;

namespace {

// Every buffer size the older interface reports.
constexpr uint32_t kBufferSize = 128;

kox_drv_status inert_setter(int handle) {
    return lookup(handle) ? KOX_DRV_OK : KOX_DRV_INVALID_HANDLE;
}

} // namespace

extern "C" {

KOX_DRV_API kox_drv_status kox_get_bufsize(int handle, uint32_t *size1, uint32_t *size2,
                                           uint32_t *size3) {
    if (!lookup(handle)) return KOX_DRV_INVALID_HANDLE;
    for (uint32_t *size : {size1, size2, size3})
        if (size) *size = kBufferSize;
    return KOX_DRV_OK;
}

KOX_DRV_API kox_drv_status kox_set_bufsize(int handle, ...) {
    return inert_setter(handle);
}
KOX_DRV_API kox_drv_status kox_set_alive_timeout(int handle, ...) {
    return inert_setter(handle);
}
KOX_DRV_API kox_drv_status kox_set_checksum(int handle, ...) {
    return inert_setter(handle);
}
KOX_DRV_API kox_drv_status kox_set_interbyte_timeout(int handle, ...) {
    return inert_setter(handle);
}

} // extern "C"
