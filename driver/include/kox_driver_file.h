/**
 * @file
 * File transfer: reading and writing a named file in the reader's file store
 * through a legacy session (included by kox_driver.h).
 *
 * A transfer is ftok_open_file, any number of ftok_read_file or
 * ftok_write_file calls, then ftok_close_file. Data travel in blocks of at
 * most 125 bytes written and 126 bytes read, each protected by an
 * alternating bit so that the reader recognises a block sent again after a
 * lost answer; the bit keeps alternating across calls of one transfer. A
 * failed block is retried within the slot's retry budget (2 after every
 * open). Written data that do not fill a block wait in the driver until the
 * next write, ftok_flush or ftok_close_file.
 *
 * Handles are session handles (0 .. KOX_DRV_MAX_SESSIONS - 1); one transfer
 * per handle at a time. Reader refusals come back as KOX_DRV_READER_STATUS
 * with a device status of command group 3 through *dev_status (may be NULL):
 * 0x0301 no such file, 0x0302 access error, 0x0303 write failed, 0x0304
 * read failed, 0x0305 no file opened, 0x0306 no more memory.
 *
 * @code
 *   uint32_t dev;
 *   if (ftok_open_file(h, "config.bin", 'W', &dev) == KOX_DRV_OK &&
 *       ftok_write_file(h, data, len, &dev) == KOX_DRV_OK)
 *       status = ftok_close_file(h, 1, &dev);   // 1: keep the file
 * @endcode
 */
#ifndef KOX_DRIVER_FILE_H
#define KOX_DRIVER_FILE_H

#include <stdint.h>

#include "kox_driver.h"

KOX_BEGIN_DECLS

/** Opens file `name` (NUL-terminated, at most 128 characters) on the reader:
 * for writing when `mode` is 'W' (upper case only), else for reading. Starts
 * the transfer afresh: alternating bit 0, nothing buffered, retry budget 2.
 * A reader that announces a block size below 125 gets write blocks of that
 * size for this transfer.
 * @retval KOX_DRV_READER_STATUS refused by the reader; for a name longer than
 *         128 characters device status 0x0301 and nothing is sent
 * @retval KOX_DRV_INVALID_HANDLE handle out of range or no session
 * @retval KOX_DRV_INVALID_PARAMETER name NULL
 * @retval KOX_DRV_BUFFER_TOO_SMALL the block buffer could not be allocated */
KOX_DRV_API kox_drv_status ftok_open_file(int handle, const char *name, char mode,
                                          uint32_t *dev_status);

/** Reads the open file into `buf` (`size` bytes) block by block until the
 * file ends; *count receives the bytes read by this call.
 * @retval KOX_DRV_OK the file ended (an empty block came)
 * @retval KOX_DRV_BUFFER_TOO_SMALL no room for another full block: *count
 *         bytes are in buf, and a further call continues the file
 * @retval KOX_DRV_FRAME_FORMAT a block whose length field disagrees with the
 *         bytes received or exceeds the block asked for (nothing of it copied)
 * @retval KOX_DRV_READER_STATUS device status 0x0305 without an earlier
 *         ftok_open_file on this handle (nothing sent)
 * @retval KOX_DRV_INVALID_PARAMETER count NULL, or buf NULL with size > 0
 * @retval KOX_DRV_INVALID_HANDLE handle out of range or no session (also
 *         for ftok_write_file, ftok_flush and ftok_close_file)
 * @return otherwise the failures of kox_exec_command, after the retries */
KOX_DRV_API kox_drv_status ftok_read_file(int handle, uint8_t *buf, uint32_t *count, uint32_t size,
                                          uint32_t *dev_status);

/** Writes `len` bytes of `data` to the file opened for writing: sends what
 * was buffered, then every full block; a shorter tail stays buffered.
 * After a failure the remaining data are not sent (the file is incomplete).
 * A handle whose session was closed takes nothing (KOX_DRV_INVALID_HANDLE).
 * @retval KOX_DRV_READER_STATUS device status 0x0305 without an earlier
 *         ftok_open_file on this handle (nothing sent)
 * @retval KOX_DRV_INVALID_PARAMETER data NULL with len > 0 */
KOX_DRV_API kox_drv_status ftok_write_file(int handle, const uint8_t *data, uint32_t len,
                                           uint32_t *dev_status);

/** Sends the buffered tail of written data, if any, with up to the retry
 * budget of attempts (at least one). KOX_DRV_OK when nothing is buffered. */
KOX_DRV_API kox_drv_status ftok_flush(int handle, uint32_t *dev_status);

/** Flushes, then closes the file; the reader keeps a written file only when
 * `keep` is 1 and the flush succeeded. Answers the close command's status. */
KOX_DRV_API kox_drv_status ftok_close_file(int handle, uint8_t keep, uint32_t *dev_status);

/** The retry budget of the handle's transfers; 0 for a handle out of range. */
KOX_DRV_API uint32_t ftok_get_max_retries(int handle);

/** Sets the retry budget until the next ftok_open_file (which sets 2).
 * KOX_DRV_OK, or KOX_DRV_INVALID_HANDLE for a handle out of range. */
KOX_DRV_API kox_drv_status ftok_set_max_retries(int handle, uint32_t count);

KOX_END_DECLS

#endif
