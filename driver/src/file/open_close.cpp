// Opening and closing a file on the reader.
#include "file/transfer.h"
#include "kox_driver_file.h"

#include <cstring>

using namespace kox::drv;

namespace {

constexpr size_t kMaxName = 128;

// A reader announcing a smaller block than the driver's gets blocks of its
// size: a larger one would be refused block after block.
void fit_write_block(Transfer &t, const uint8_t answer[2], uint32_t answer_len) {
    // A payload longer than two bytes also ends here: kox_exec_command then leaves the length
    // unwritten, at the caller's initial 0.
    if (answer_len != 2) return;
    // High byte first: answer bytes 0x01 0x00 give 256.
    uint32_t reader_block = uint32_t(answer[0] << 8 | answer[1]);
    if (reader_block != 0 && reader_block < t.write_block) t.write_block = reader_block;
}

// Resets the retry limit too, so a count set with ftok_set_max_retries before opening is lost and
// must be set after it.
void start_transfer(Transfer &t) {
    t.max_retries = 2;
    t.pending = 0;
    t.dirty = 0;
    t.toggle = 0;
    t.write_block = full_write_block(t);
}

} // namespace

extern "C" KOX_DRV_API kox_drv_status ftok_open_file(int handle, const char *name, char mode,
                                                     uint32_t *dev_status) {
    if (dev_status) *dev_status = 0;
    Transfer *t = transfer_of(handle);
    if (!t) return KOX_DRV_INVALID_HANDLE;
    if (!name) return KOX_DRV_INVALID_PARAMETER;
    // The scan stops at 129 bytes, enough to tell a name that is too long from one of exactly 128.
    size_t n = strnlen(name, kMaxName + 1);
    if (n > kMaxName) {
        // Nothing is sent; the caller sees the same kind of result as a status from the reader.
        if (dev_status) *dev_status = kDevNoSuchFile;
        return KOX_DRV_READER_STATUS;
    }
    kox_drv_status s = setup_blocks(handle, *t);
    if (s != KOX_DRV_OK) return s;
    start_transfer(*t);

    // Length byte, then the name without its NUL: "abc" goes out as 4 bytes, 3 first, with a
    // timeout of 3 * 20 + 501 = 561 ms.
    uint8_t request[1 + kMaxName];
    request[0] = uint8_t(n);
    std::memcpy(request + 1, name, n);
    uint32_t timeout = uint32_t(n) * 20 + 501;
    // Any mode but capital 'W' opens for reading, a lowercase 'w' included.
    if (mode != 'W')
        return kox_exec_command(handle, kFileGroup, kFileOpenRead, request, uint32_t(n + 1),
                                timeout, dev_status, nullptr, nullptr, 0);
    uint8_t answer[2] = {0, 0};
    uint32_t answer_len = 0;
    s = kox_exec_command(handle, kFileGroup, kFileOpenWrite, request, uint32_t(n + 1), timeout,
                         dev_status, answer, &answer_len, sizeof answer);
    if (s == KOX_DRV_OK) fit_write_block(*t, answer, answer_len);
    return s;
}

extern "C" KOX_DRV_API kox_drv_status ftok_close_file(int handle, uint8_t keep,
                                                      uint32_t *dev_status) {
    if (dev_status) *dev_status = 0;
    Transfer *t = live_transfer_of(handle);
    if (!t) return KOX_DRV_INVALID_HANDLE;
    uint8_t close_byte = keep == 1 ? 1 : 0;
    // A file whose tail did not reach the reader is not kept.
    if (t->dirty && ftok_flush(handle, dev_status) != KOX_DRV_OK) close_byte = 0;
    return kox_exec_command(handle, kFileGroup, kFileClose, &close_byte, 1, 500, dev_status,
                            nullptr, nullptr, 0);
}

// 0 can mean an unknown handle as well as a limit of 0.
extern "C" KOX_DRV_API uint32_t ftok_get_max_retries(int handle) {
    Transfer *t = transfer_of(handle);
    return t ? t->max_retries : 0;
}

extern "C" KOX_DRV_API kox_drv_status ftok_set_max_retries(int handle, uint32_t count) {
    Transfer *t = transfer_of(handle);
    if (!t) return KOX_DRV_INVALID_HANDLE;
    t->max_retries = count;
    return KOX_DRV_OK;
}
