// The legacy driver's command exchange over a standard stack that receives
// arbitrary reader bytes. Input: the response buffer size, then the bytes
// the reader sends. Every call must end in one of the driver's statuses,
// with the response inside the caller's buffer and a device status only
// where the driver says the reader answered one.
#include "fuzz_driver_status.h"
#include "fuzz_line.h"

#include "kox_driver.h"
#include "kox_lib.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const bool kLogsOff = setenv("KOX_LOGS", "disabled", 1) == 0;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || !kLogsOff) return 0;
    const uint32_t resp_size = data[0];
    kox_fuzz::Line line(kox_fuzz::Bytes(data + 1, data + size));
    kox_protocol *stack = kox_create();
    if (!stack || kox_set_io(stack, line.release()) != KOX_OK) __builtin_trap();
    int h = -1;
    if (kox_open_koxlib_session(&h, stack) != KOX_DRV_OK || kox_open(stack) != KOX_OK)
        __builtin_trap();

    // The canary past the caller's buffer must stay untouched.
    std::vector<uint8_t> resp(resp_size + 16, 0xA5);
    uint32_t dev_status = 0xFFFFFFFFu, resp_len = 0xFFFFFFFFu;
    const uint8_t req[] = {0x01, 0x02, 0x03};
    kox_drv_status rc = kox_exec_command(h, 0x00, 0x08, req, sizeof req, 100, &dev_status,
                                         resp.data(), &resp_len, resp_size);
    if (!kox_fuzz::known_driver_status(rc)) __builtin_trap();
    if (rc != KOX_DRV_READER_STATUS && dev_status != 0) __builtin_trap();
    if (resp_len != 0xFFFFFFFFu && resp_len > resp_size) __builtin_trap();
    for (uint32_t i = resp_size; i < resp.size(); ++i)
        if (resp[i] != 0xA5) __builtin_trap();

    if (kox_close_session(h) != KOX_DRV_OK) __builtin_trap();
    kox_destroy(stack);
    return 0;
}
