#include "file/transfer.h"

#include "internal.h"

#include <algorithm>

namespace kox::drv {
namespace {

Transfer g_transfers[KOX_DRV_MAX_SESSIONS];

// The block size a buffer size allows after `header` bytes.
uint32_t block_size(uint32_t buffer_size, uint32_t header) {
    return buffer_size > header ? buffer_size - header : 0;
}

} // namespace

Transfer *transfer_of(int handle) {
    if (handle < 0 || handle >= KOX_DRV_MAX_SESSIONS) return nullptr;
    return &g_transfers[handle];
}

Transfer *live_transfer_of(int handle) {
    Transfer *t = transfer_of(handle);
    return t && lookup(handle) ? t : nullptr;
}

kox_drv_status setup_blocks(int handle, Transfer &t) {
    uint32_t send_size = 0, recv_size = 0;
    kox_drv_status s = kox_get_bufsize(handle, nullptr, &send_size, &recv_size);
    if (s != KOX_DRV_OK) return s;
    uint32_t write_block = block_size(send_size, kWriteHeader);
    uint32_t read_block = block_size(recv_size, kReadHeader);
    if (write_block <= t.write_block || read_block <= t.read_block) return KOX_DRV_OK;
    kox_frame_deinit(&t.block);
    kox_frame_init(&t.block);
    // Read answers land in the same buffer, after their length field.
    uint32_t size = std::max(write_block + kWriteHeader, read_block + kReadHeader);
    t.block_buf = kox_frame_write_buf(&t.block, size);
    if (!t.block_buf) {
        t.buf_size = t.write_block = t.read_block = 0;
        return KOX_DRV_BUFFER_TOO_SMALL;
    }
    t.buf_size = size;
    t.write_block = write_block;
    t.read_block = read_block;
    return KOX_DRV_OK;
}

// The toggle is not flipped here: callers do that after a success, so a repeat carries the same
// bit.
kox_drv_status send_write_block(int handle, Transfer &t, uint32_t *dev_status) {
    t.block_buf[0] = t.toggle;
    t.block_buf[1] = uint8_t(t.pending >> 8);
    t.block_buf[2] = uint8_t(t.pending);
    return kox_exec_command(handle, kFileGroup, kFileWriteBlock, t.block_buf,
                            t.pending + kWriteHeader, (t.pending + 25) * 20, dev_status, nullptr,
                            nullptr, 0);
}

kox_drv_status no_file_opened(uint32_t *dev_status) {
    if (dev_status) *dev_status = kDevNoFileOpened;
    return KOX_DRV_READER_STATUS;
}

} // namespace kox::drv
