// Writing to the open file in blocks; a tail shorter than a block waits in
// the block buffer for the next write, flush or close.
#include "file/transfer.h"
#include "kox_driver_file.h"

#include <cstring>

using namespace kox::drv;

extern "C" KOX_DRV_API kox_drv_status ftok_flush(int handle, uint32_t *dev_status) {
    if (dev_status) *dev_status = 0;
    Transfer *t = live_transfer_of(handle);
    if (!t) return KOX_DRV_INVALID_HANDLE;
    if (!t->dirty) return KOX_DRV_OK;
    uint32_t attempts = t->max_retries > 0 ? t->max_retries : 1;
    kox_drv_status s = KOX_DRV_OK;
    for (uint32_t i = 0; i < attempts; ++i) {
        s = send_write_block(handle, *t, dev_status);
        if (s == KOX_DRV_OK) {
            t->toggle ^= 1;
            t->dirty = 0;
            return KOX_DRV_OK;
        }
    }
    return s;
}

extern "C" KOX_DRV_API kox_drv_status ftok_write_file(int handle, const uint8_t *data, uint32_t len,
                                                      uint32_t *dev_status) {
    if (dev_status) *dev_status = 0;
    Transfer *t = live_transfer_of(handle);
    if (!t) return KOX_DRV_INVALID_HANDLE;
    if (!data && len > 0) return KOX_DRV_INVALID_PARAMETER;
    kox_drv_status s = ftok_flush(handle, dev_status);
    if (s != KOX_DRV_OK || len == 0) return s;
    if (!t->block_buf || t->write_block == 0) return no_file_opened(dev_status);
    uint32_t failures = 0;
    for (uint32_t at = 0; at < len;) {
        uint32_t left = len - at;
        if (left < t->write_block) {
            std::memcpy(t->block_buf + kWriteHeader, data + at, left);
            t->pending = left;
            t->dirty = 1;
            break;
        }
        std::memcpy(t->block_buf + kWriteHeader, data + at, t->write_block);
        t->pending = t->write_block;
        s = send_write_block(handle, *t, dev_status);
        if (s != KOX_DRV_OK) {
            // One failure budget for the whole call; the same block again.
            if (++failures >= t->max_retries) return s;
            continue;
        }
        // The bit keeps alternating across calls, also when the data end on
        // a block boundary: a reader takes a block with the bit of the last
        // one for a repeat and drops it.
        t->toggle ^= 1;
        at += t->write_block;
    }
    return KOX_DRV_OK;
}
