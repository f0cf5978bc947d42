// The blocking exchange every command wrapper is built on: one send, one
// receive, the payload copied out. No heap memory on this path.
#include "exchange/payload.h"

#include "kox_cmd.h"

using namespace kox::drv;

namespace {

uint16_t command_code(uint8_t group, uint8_t cmd) {
    return uint16_t((group << 8) | cmd);
}

} // namespace

extern "C" KOX_DRV_API kox_drv_status kox_exec_command(int handle, uint8_t group, uint8_t cmd,
                                                       const void *req, uint32_t req_len,
                                                       uint32_t timeout, uint32_t *dev_status,
                                                       void *resp, uint32_t *resp_len,
                                                       uint32_t resp_size) {
    if (dev_status) *dev_status = 0;
    kox_protocol *stack = lookup(handle);
    if (!stack) return KOX_DRV_INVALID_HANDLE;
    kox_errcode &last = last_status(handle);

    kox_errcode sent =
        kox_send_cmd(stack, command_code(group, cmd), static_cast<const uint8_t *>(req), req_len,
                     timeout, KOX_MODE_NORMAL);
    last = KOX_ERR_TIMEOUT; // pending, whatever the send answered
    if (kox_drv_status s = translate(sent); s != KOX_DRV_OK) return s;

    last = kox_recv_any_frame(stack, KOX_TIMEOUT_INFINITE);
    if (last != KOX_OK) {
        if (resp_len) *resp_len = 0;
    } else {
        // A payload longer than the buffer still counts as success; the
        // length is then not written.
        (void)copy_payload(stack, resp, resp_size, resp_len);
    }
    kox_drv_status status = translate(last);
    if (status == KOX_DRV_READER_STATUS && dev_status) *dev_status = device_status(last);
    return status;
}

extern "C" KOX_DRV_API kox_drv_status kox_send_command(int handle, int mode, uint8_t group,
                                                       uint8_t cmd, const void *req,
                                                       uint32_t req_len, uint32_t timeout) {
    kox_protocol *stack = lookup(handle);
    if (!stack) return KOX_DRV_INVALID_HANDLE;
    kox_errcode sent =
        kox_send_cmd(stack, command_code(group, cmd), static_cast<const uint8_t *>(req), req_len,
                     timeout, frame_mode(mode));
    last_status(handle) = KOX_ERR_TIMEOUT;
    return translate(sent);
}
