// The exchange in steps, for applications that do not want to block:
// kox_send_command (exec_command.cpp), then kox_run_session until it stops
// answering KOX_DRV_BUSY, then kox_get_response or kox_get_response_status.
#include "exchange/payload.h"

#include "kox_cmd.h"

using namespace kox::drv;

extern "C" {

KOX_DRV_API kox_drv_status kox_run_session(int handle, uint32_t timeout) {
    kox_protocol *stack = lookup(handle);
    if (!stack) return KOX_DRV_INVALID_HANDLE;
    kox_errcode &last = last_status(handle);
    last = kox_recv_any_frame(stack, timeout);
    return last == KOX_ERR_TIMEOUT ? KOX_DRV_BUSY : translate(last);
}

KOX_DRV_API kox_drv_status kox_get_response(int handle, void *resp, uint32_t *resp_len,
                                            uint32_t resp_size) {
    kox_protocol *stack = lookup(handle);
    if (!stack) {
        if (resp_len) *resp_len = 0;
        return KOX_DRV_INVALID_HANDLE;
    }
    kox_errcode &last = last_status(handle);
    if (last == KOX_ERR_TIMEOUT) last = kox_recv_any_frame(stack, KOX_TIMEOUT_INFINITE);
    kox_drv_status status = last == KOX_ERR_INVALID_API_CALL ? KOX_DRV_BUSY : translate(last);
    if (status != KOX_DRV_OK) {
        if (resp_len) *resp_len = 0;
        return status;
    }
    return copy_payload(stack, resp, resp_size, resp_len) ? KOX_DRV_OK : KOX_DRV_BUFFER_TOO_SMALL;
}

KOX_DRV_API kox_drv_status kox_get_response_status(int handle, uint32_t *dev_status) {
    if (!lookup(handle)) return KOX_DRV_INVALID_HANDLE;
    kox_errcode last = last_status(handle);
    if (dev_status) *dev_status = device_status(last);
    return translate(last);
}

KOX_DRV_API kox_drv_status kox_break_command(int handle) {
    kox_protocol *stack = lookup(handle);
    if (!stack) return KOX_DRV_INVALID_HANDLE;
    return translate(kox_break_cmd(stack));
}

KOX_DRV_API kox_drv_status kox_extend_next_command_timeout(int handle, ...) {
    return lookup(handle) ? KOX_DRV_INVALID_PARAMETER : KOX_DRV_INVALID_HANDLE;
}

} // extern "C"
