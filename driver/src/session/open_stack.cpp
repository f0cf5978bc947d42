#include "session/open_stack.h"

namespace kox::drv {

kox_drv_status finish_open(int handle, kox_protocol *stack) {
    kox_errcode rc = kox_open(stack);
    if (rc != KOX_OK) {
        kox_destroy(stack);
        release_slot(handle);
        return translate(rc);
    }
    store_session(handle, stack, true);
    return KOX_DRV_OK;
}

kox_drv_status open_standard(int *handle, kox_protocol *(*make_io)(const void *context),
                             const void *context) {
    if (!alloc_slot(handle)) return KOX_DRV_TOO_MANY_HANDLES;
    kox_protocol *stack = kox_create();
    if (!stack) {
        release_slot(*handle);
        return KOX_DRV_OUT_OF_MEMORY;
    }
    // Its result is not needed: an empty I/O position makes the open fail.
    (void)kox_set_io(stack, make_io(context));
    return finish_open(*handle, stack);
}

} // namespace kox::drv
