// Closing sessions, and the calls that only ask about one.
#include "internal.h"

using namespace kox::drv;

extern "C" KOX_DRV_API kox_drv_status kox_close_session(int handle) {
    bool owned = false;
    kox_protocol *stack = take_session(handle, &owned);
    if (!stack) return KOX_DRV_INVALID_HANDLE;
    return owned ? translate(kox_destroy(stack)) : KOX_DRV_OK;
}

extern "C" KOX_DRV_API kox_protocol *kox_get_koxlib_protocol(int handle) {
    return lookup(handle);
}
