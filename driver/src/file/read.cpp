// Reading the open file block by block.
#include "file/transfer.h"
#include "kox_driver_file.h"

#include <cstring>

using namespace kox::drv;

namespace {

// Length of the data in a read answer of `received` bytes in the block
// buffer, or -1 when the answer is malformed: shorter than its length
// field, longer than it (the buffer could not hold it all, or stray bytes
// follow), or longer than the block asked for.
int64_t block_length(const Transfer &t, uint32_t received, bool complete) {
    if (!complete || received < kReadHeader) return -1;
    uint32_t len = uint32_t(t.block_buf[0] << 8 | t.block_buf[1]);
    if (len > t.read_block || len + kReadHeader != received) return -1;
    return len;
}

kox_drv_status read_block(int handle, Transfer &t, uint32_t *dev_status, uint32_t *len) {
    uint8_t request[3] = {t.toggle, uint8_t(t.read_block >> 8), uint8_t(t.read_block)};
    // kox_exec_command leaves the length unwritten when the answer did not fit.
    constexpr uint32_t kUnwritten = 0xFFFFFFFF;
    uint32_t received = kUnwritten;
    kox_drv_status s = kox_exec_command(handle, kFileGroup, kFileReadBlock, request, sizeof request,
                                        t.read_block * 20 + 503, dev_status, t.block_buf, &received,
                                        t.read_block + kReadHeader);
    if (s != KOX_DRV_OK) return s;
    int64_t data_len = block_length(t, received, received != kUnwritten);
    if (data_len < 0) return KOX_DRV_FRAME_FORMAT;
    *len = uint32_t(data_len);
    return KOX_DRV_OK;
}

} // namespace

extern "C" KOX_DRV_API kox_drv_status ftok_read_file(int handle, uint8_t *buf, uint32_t *count,
                                                     uint32_t size, uint32_t *dev_status) {
    if (dev_status) *dev_status = 0;
    Transfer *t = live_transfer_of(handle);
    if (!t) return KOX_DRV_INVALID_HANDLE;
    if (!count || (!buf && size > 0)) return KOX_DRV_INVALID_PARAMETER;
    *count = 0;
    if (!t->block_buf) return no_file_opened(dev_status);
    uint32_t failures = 0;
    kox_drv_status status = KOX_DRV_OK;
    do {
        if (uint64_t(*count) + t->read_block > size) return KOX_DRV_BUFFER_TOO_SMALL;
        uint32_t len = 0;
        kox_drv_status s = read_block(handle, *t, dev_status, &len);
        if (s != KOX_DRV_OK) {
            ++failures; // the same bit again: the reader sends the same block
            status = s;
            continue;
        }
        t->pending = len;
        std::memcpy(buf + *count, t->block_buf + kReadHeader, len);
        *count += len;
        t->toggle ^= 1;
        status = KOX_DRV_OK;
    } while (failures < t->max_retries && t->pending > 0);
    return status;
}
