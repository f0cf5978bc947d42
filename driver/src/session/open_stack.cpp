/*
 * Turns a reserved slot into an open session, or destroys the stack and gives the slot back. The
 * session is stored only after kox_open has succeeded, so a lookup does not find a stack that is
 * still being opened.
 */
#include "session/open_stack.h"

kox_drv_status kox_drv_finish_open(int handle, kox_protocol *stack) {
    kox_errcode rc = kox_open(stack);
    if (rc != KOX_OK) {
        kox_destroy(stack);
        kox_drv_release_slot(handle);
        return kox_drv_translate(rc);
    }
    kox_drv_store_session(handle, stack, true);
    return KOX_DRV_OK;
}

kox_drv_status kox_drv_open_standard(int *handle, kox_protocol *(*make_io)(const void *context),
                                     const void *context) {
    if (!kox_drv_alloc_slot(handle)) return KOX_DRV_TOO_MANY_HANDLES;
    kox_protocol *stack = kox_create();
    if (!stack) {
        kox_drv_release_slot(*handle);
        return KOX_DRV_OUT_OF_MEMORY;
    }
    // Its result is not needed: an empty I/O position makes the open fail.
    (void)kox_set_io(stack, make_io(context));
    return kox_drv_finish_open(*handle, stack);
}
