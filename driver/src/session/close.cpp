// Closing sessions, and the calls that only ask about one.
#include "internal.h"

extern "C" KOX_DRV_API kox_drv_status kox_close_session(int handle) {
    bool owned = false;
    kox_protocol *stack = kox_drv_take_session(handle, &owned);
    if (!stack) return KOX_DRV_INVALID_HANDLE;
    return owned ? kox_drv_translate(kox_destroy(stack)) : KOX_DRV_OK;
}

extern "C" KOX_DRV_API kox_protocol *kox_get_koxlib_protocol(int handle) {
    return kox_drv_lookup(handle);
}
