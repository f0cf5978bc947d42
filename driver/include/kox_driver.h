/**
 * @file
 * The legacy driver (libkoxdriver): numbered sessions over kox_lib stacks.
 *
 * A session is a small handle (0 .. KOX_DRV_MAX_SESSIONS-1) that names a
 * kox_lib protocol stack: one the driver built and owns (serial, USB HID,
 * crypto session) or one the application handed in (koxlib session). Every
 * call answers a kox_drv_status; when it is KOX_DRV_READER_STATUS the reader
 * executed the command and refused it, and the device status (command group
 * in bits 15..8 and the reader's status byte in bits 7..0, or 0x41 for an
 * unknown command, 0x42 for a denied one) says why.
 *
 * Threads: opening and closing sessions is safe from several threads at once
 * (the session table is guarded). The calls on one handle are not: the
 * application runs at most one call per handle at a time, and never closes a
 * handle while another thread exchanges on it.
 *
 * @code
 *   int h;
 *   uint8_t info[64];
 *   uint32_t dev = 0, len = 0;
 *   if (kox_open_serial_session(&h, 0, 11, 0) == KOX_DRV_OK) {   // COM1, 115200, 'N'
 *       kox_drv_status s = kox_exec_command(h, 0x00, 0x04, NULL, 0, 50, &dev,
 *                                           info, &len, sizeof info);
 *       kox_close_session(h);
 *   }
 * @endcode
 */
#ifndef KOX_DRIVER_H
#define KOX_DRIVER_H

#include <stddef.h>
#include <stdint.h>

#include "kox_driver_export.h"
#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** Legacy status: the result of every driver call that can fail. */
typedef int32_t kox_drv_status;

#define KOX_DRV_OK 0               /**< success */
#define KOX_DRV_READER_STATUS 1    /**< the reader answered with an error status (device status) */
#define KOX_DRV_BUSY 2             /**< a response is still outstanding */
#define KOX_DRV_IDLE 3             /**< defined and described, returned by no call */
#define KOX_DRV_TIMEOUT 4          /**< the reader did not answer in time */
#define KOX_DRV_FRAME_FORMAT 5     /**< bytes arrived that form no valid frame or response */
#define KOX_DRV_UNEXPECTED_FRAME 6 /**< a valid frame arrived that was not expected */
#define KOX_DRV_IO_ERROR 7         /**< the interface failed; unsupported session kinds */
#define KOX_DRV_BUFFER_TOO_SMALL 8 /**< a response does not fit the caller's buffer */
#define KOX_DRV_TOO_MANY_HANDLES 9 /**< every session slot is in use */
#define KOX_DRV_OUT_OF_MEMORY 10   /**< host memory exhausted */
#define KOX_DRV_INVALID_HANDLE 11  /**< handle out of range, or no session on it */
#define KOX_DRV_INVALID_PARAMETER 12 /**< an argument is invalid */
#define KOX_DRV_ACCESS_DENIED 14     /**< refused for security reasons (key, level) */

/** Number of session slots; handles are 0 .. KOX_DRV_MAX_SESSIONS - 1. */
#define KOX_DRV_MAX_SESSIONS 32

/** @{ */
/** Buffer sizes that hold every text of info_get_error_desc and
 * info_get_status_desc, terminating NUL included. */
#define KOX_DRV_ERROR_DESC_SIZE 69
#define KOX_DRV_STATUS_DESC_SIZE 75
/** @} */

/* ---- Sessions ---------------------------------------------------------- */

/** Opens a serial session on port index `port` (0 = COM1, which kox_lib maps
 * to /dev/ttyS0) at the bit rate of `baud_index` (0..14: 300, 600, 1200,
 * 2400, 4800, 9600, 14400, 19200, 28800, 38400, 57600, 115200, 576000,
 * 921600, 500000) with parity `parity_index` (0 'N', 1 'O', 2 'E').
 * When the environment variable KOX_COM<port+1> is set and not empty, its
 * value is the device path instead (KOX_COM1=/dev/ttyUSB0).
 * *handle receives the new handle; on a failed open it keeps the index that
 * was tried, and the slot is free again.
 * @retval KOX_DRV_INVALID_PARAMETER bad baud or parity index, or a port
 *         index whose name "\\.\COM<n>" would exceed 15 characters (index
 *         below -10000000 or above 99999998); *handle untouched
 * @retval KOX_DRV_TOO_MANY_HANDLES no free slot; *handle is -1
 * @retval KOX_DRV_IO_ERROR the port is missing, busy or refuses the line */
KOX_DRV_API kox_drv_status kox_open_serial_session(int *handle, int port, int baud_index,
                                                   int parity_index);

/** Opens a USB HID session on the reader whose serial number is the decimal
 * text `serial` (NULL or "" : the only connected reader).
 * @retval KOX_DRV_INVALID_PARAMETER the text is not a whole decimal number
 *         (no slot taken)
 * @retval KOX_DRV_IO_ERROR no such reader, several readers for NULL/"",
 *         or it cannot be opened */
KOX_DRV_API kox_drv_status kox_open_hid_session(int *handle, const char *serial);

/** Opens a crypto session: a secure channel over the stack of session `base`
 * under the 16-byte `key` (copied; the driver keeps none). Mode bits 3..0:
 * security level 1..3; bit 6: encrypt (else MAC only); bit 4 or 7: mutual
 * authentication when opening (else the key protects each message directly).
 * The base must be a koxlib session whose stack is not opened. Its stack
 * then belongs to the crypto session (opened, closed and destroyed with it)
 * and `base` is no session any more, also when the crypto session then fails
 * to open (its stack is destroyed with it).
 * @retval KOX_DRV_INVALID_PARAMETER level not 1..3, key NULL, base not a
 *         session, base stack already opened or in use by another session
 *         (in these cases the base session stays as it was)
 * @retval KOX_DRV_ACCESS_DENIED the reader refused the key or the level */
KOX_DRV_API kox_drv_status kox_open_crypto_session(int *handle, int base, uint32_t mode,
                                                   const uint8_t *key);

/** Adopts a stack the application built with kox_lib. The stack is neither
 * opened nor checked and stays the application's: kox_close_session leaves
 * it alone. Open it before exchanging commands (a closed stack answers
 * KOX_DRV_IO_ERROR), or leave it closed to use it as a crypto session's base.
 * @retval KOX_DRV_INVALID_PARAMETER stack NULL; *handle untouched */
KOX_DRV_API kox_drv_status kox_open_koxlib_session(int *handle, kox_protocol *stack);

/** @{ */
/** Session kinds of the older interface that are not supported: always
 * KOX_DRV_IO_ERROR with *handle set to -1; further arguments are ignored. */
KOX_DRV_API kox_drv_status kox_open_usb_session(int *handle, ...);
KOX_DRV_API kox_drv_status kox_open_pcsc_session(int *handle, ...);
KOX_DRV_API kox_drv_status kox_open_pcsc_handle_session(int *handle, ...);
KOX_DRV_API kox_drv_status kox_open_rs485_session(int *handle, ...);
/** @} */

/** Ends a session: destroys the stack when the driver owns it, leaves an
 * adopted one alone. The slot is free afterwards, even on an error.
 * @retval KOX_DRV_INVALID_HANDLE no session on `handle` */
KOX_DRV_API kox_drv_status kox_close_session(int handle);

/** The session's stack, or NULL for a free slot or a handle out of range.
 * A stack the driver owns must not be destroyed by the application. */
KOX_DRV_API kox_protocol *kox_get_koxlib_protocol(int handle);

/** Stores 128 through each non-NULL size pointer (the older interface's
 * fixed buffer sizes). KOX_DRV_INVALID_HANDLE for no session. */
KOX_DRV_API kox_drv_status kox_get_bufsize(int handle, uint32_t *size1, uint32_t *size2,
                                           uint32_t *size3);

/** @{ */
/** Setters of the older interface that no longer change anything:
 * KOX_DRV_OK for a session, KOX_DRV_INVALID_HANDLE otherwise; further
 * arguments are ignored. */
KOX_DRV_API kox_drv_status kox_set_bufsize(int handle, ...);
KOX_DRV_API kox_drv_status kox_set_alive_timeout(int handle, ...);
KOX_DRV_API kox_drv_status kox_set_checksum(int handle, ...);
KOX_DRV_API kox_drv_status kox_set_interbyte_timeout(int handle, ...);
/** @} */

/* ---- Command exchange -------------------------------------------------- */

/** Runs reader command (group << 8) | cmd with `req_len` bytes of `req` and
 * command timeout `timeout` ms (0xFFFFFFFF: none), waits for the response
 * and copies its payload into resp (at most resp_size bytes; resp may be
 * NULL with resp_size 0). *dev_status (may be NULL) is 0 unless the result
 * is KOX_DRV_READER_STATUS; *resp_len (may be NULL) receives the payload
 * length, 0 on a failure, and is NOT written when the payload was longer
 * than resp_size: the call still succeeds with resp holding the first
 * resp_size bytes. No heap memory is used.
 * @retval KOX_DRV_INVALID_HANDLE no session (*dev_status already 0)
 * @retval KOX_DRV_INVALID_PARAMETER req NULL with req_len > 0 */
KOX_DRV_API kox_drv_status kox_exec_command(int handle, uint8_t group, uint8_t cmd, const void *req,
                                            uint32_t req_len, uint32_t timeout,
                                            uint32_t *dev_status, void *resp, uint32_t *resp_len,
                                            uint32_t resp_size);

/** Sends a command without waiting. Legacy `mode` 1 runs it in repeat mode,
 * 2 in continuous mode, anything else once. Collect the response with
 * kox_run_session / kox_get_response; until then the session's status is
 * KOX_DRV_TIMEOUT (pending).
 * @return KOX_DRV_OK when sent, KOX_DRV_INVALID_HANDLE for no session, else
 *         the status of the failed send */
KOX_DRV_API kox_drv_status kox_send_command(int handle, int mode, uint8_t group, uint8_t cmd,
                                            const void *req, uint32_t req_len, uint32_t timeout);

/** Waits at most `timeout` ms for the response of the command sent.
 * @retval KOX_DRV_OK the response is in (fetch it with kox_get_response)
 * @retval KOX_DRV_BUSY not yet: call again (a timeout of 0 does not poll)
 * @retval KOX_DRV_INVALID_HANDLE no session on `handle`
 * @retval KOX_DRV_INVALID_PARAMETER no command outstanding */
KOX_DRV_API kox_drv_status kox_run_session(int handle, uint32_t timeout);

/** Copies the payload of the last response into resp, waiting for it first
 * when it is still outstanding. It can be fetched again until the next
 * command. *resp_len (may be NULL) receives its length, 0 on a failure.
 * @retval KOX_DRV_BUFFER_TOO_SMALL longer than resp_size: resp holds the
 *         first resp_size bytes, *resp_len is not written
 * @retval KOX_DRV_BUSY the last receive found no command outstanding */
KOX_DRV_API kox_drv_status kox_get_response(int handle, void *resp, uint32_t *resp_len,
                                            uint32_t resp_size);

/** The status of the session's last exchange, as kox_exec_command would have
 * answered it, and its device status through *dev_status (may be NULL).
 * Receives nothing. KOX_DRV_INVALID_HANDLE for no session. */
KOX_DRV_API kox_drv_status kox_get_response_status(int handle, uint32_t *dev_status);

/** Ends a running continuous or repeat command (sends the break frame).
 * @retval KOX_DRV_INVALID_PARAMETER a normal command is outstanding
 * @retval KOX_DRV_INVALID_HANDLE no session on `handle` */
KOX_DRV_API kox_drv_status kox_break_command(int handle);

/** Not supported any more: KOX_DRV_INVALID_PARAMETER for a session,
 * KOX_DRV_INVALID_HANDLE otherwise; further arguments are ignored. */
KOX_DRV_API kox_drv_status kox_extend_next_command_timeout(int handle, ...);

/** kox_lib's version text ("4.02.00"); a constant, not to be freed. */
KOX_DRV_API const char *kox_get_driver_version(void);

/* ---- Status texts ------------------------------------------------------ */

/** Writes the English text of driver status `status` into `text`, which must
 * hold KOX_DRV_ERROR_DESC_SIZE bytes (NULL: nothing written). Prefer
 * info_get_error_desc_n. */
KOX_DRV_API void info_get_error_desc(int status, char *text);

/** Writes the English text of reader status `status` (command group << 8 |
 * status byte, as the device status) into `text`, which must hold
 * KOX_DRV_STATUS_DESC_SIZE bytes (NULL: nothing written). Prefer
 * info_get_status_desc_n. */
KOX_DRV_API void info_get_status_desc(int status, char *text);

/** @{ */
/** Bounded forms, with snprintf's rules: at most `size` bytes are written,
 * NUL included (nothing when size is 0, text may then be NULL); the result
 * is the text's full length, so a result >= size means it was cut short. */
KOX_DRV_API int info_get_error_desc_n(int status, char *text, size_t size);
KOX_DRV_API int info_get_status_desc_n(int status, char *text, size_t size);
/** @} */

/** The driver's version: 4, 2, 0. Each pointer may be NULL. */
KOX_DRV_API void info_get_version(int *major, int *minor, int *patch);

KOX_END_DECLS

/* The command wrappers and the file transfer, one header per area. */
#include "kox_driver_file.h"
#include "kox_driver_iso14443.h"
#include "kox_driver_sys.h"
#include "kox_driver_iso15693.h"
#include "kox_driver_vhl.h"

#endif
