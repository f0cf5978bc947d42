// The file-transfer state of each session slot: a parallel array of
// KOX_DRV_MAX_SESSIONS records indexed by the handle. It lives as long as
// the driver, survives the close of a session and is started afresh by
// ftok_open_file.
#pragma once

#include "kox_driver.h"
#include "kox_frame.h"

#include <cstdint>

namespace kox::drv {

// Legacy file commands of group 3, and the device statuses the driver makes
// up itself.
inline constexpr uint8_t kFileGroup = 0x03;
inline constexpr uint8_t kFileOpenRead = 0x00;
inline constexpr uint8_t kFileOpenWrite = 0x01;
inline constexpr uint8_t kFileReadBlock = 0x02;
inline constexpr uint8_t kFileWriteBlock = 0x03;
inline constexpr uint8_t kFileClose = 0x04;
inline constexpr uint32_t kDevNoSuchFile = 0x0301;
inline constexpr uint32_t kDevNoFileOpened = 0x0305;

// Block headers: toggle + length in the block buffer before the data.
inline constexpr uint32_t kWriteHeader = 3;
inline constexpr uint32_t kReadHeader = 2;

struct Transfer {
    uint32_t max_retries = 0;
    uint32_t write_block = 0;     // data bytes per write block in this transfer
    uint32_t read_block = 0;      // data bytes asked for per read block
    kox_frame block{};            // owns the block buffer (the library's allocation point)
    uint8_t *block_buf = nullptr; // block.data while a buffer is set up
    uint32_t buf_size = 0;        // bytes usable at block_buf
    uint32_t pending = 0;         // writing: bytes buffered; reading: length of the last block
    uint8_t dirty = 0;
    uint8_t toggle = 0;
};

// The record of `handle`, or nullptr when it is outside 0 .. 31.
Transfer *transfer_of(int handle);

// The record of `handle` while it names an open session, else nullptr: a
// closed session's transfer can neither buffer nor send anything.
Transfer *live_transfer_of(int handle);

// Sizes the block buffer from the session's buffer sizes: blocks as large as
// they allow. The buffer is only ever enlarged and then kept. KOX_DRV_INVALID_HANDLE for no
// session, KOX_DRV_BUFFER_TOO_SMALL when the buffer cannot be allocated (the record is then left
// without buffer and with sizes 0).
kox_drv_status setup_blocks(int handle, Transfer &t);

// The largest write block the buffer holds.
inline uint32_t full_write_block(const Transfer &t) {
    return t.buf_size > kWriteHeader ? t.buf_size - kWriteHeader : 0;
}

// Sends the buffered write block (toggle, pending, data) once.
kox_drv_status send_write_block(int handle, Transfer &t, uint32_t *dev_status);

// Answers KOX_DRV_READER_STATUS with device status 0x0305 ("no file
// opened") for a slot that never had a block buffer.
kox_drv_status no_file_opened(uint32_t *dev_status);

} // namespace kox::drv
