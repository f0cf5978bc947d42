#include "exec_seam.h"

#include "kox_driver.h"

namespace kox_drv_test {
ExecSeen g_exec_seen;
}

extern "C" kox_drv_status __real_kox_exec_command(int, uint8_t, uint8_t, const void *, uint32_t,
                                                  uint32_t, uint32_t *, void *, uint32_t *,
                                                  uint32_t);

extern "C" kox_drv_status __wrap_kox_exec_command(int h, uint8_t group, uint8_t cmd,
                                                  const void *req, uint32_t req_len,
                                                  uint32_t timeout, uint32_t *dev, void *resp,
                                                  uint32_t *resp_len, uint32_t resp_size) {
    auto &seen = kox_drv_test::g_exec_seen;
    ++seen.calls;
    seen.resp_size = resp_size;
    kox_drv_status st = __real_kox_exec_command(h, group, cmd, req, req_len, timeout, dev, resp,
                                                resp_len, resp_size);
    if (st == KOX_DRV_TIMEOUT) ++seen.timeouts;
    return st;
}
