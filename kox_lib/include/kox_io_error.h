/**
 * @file kox_io_error.h
 * @brief Why a transport could not be opened, as the operating system said.
 *
 * kox_open() answers KOX_ERR_OPEN_IO for every transport that cannot be
 * opened; the reason (no such device, permission denied, busy, not a serial
 * port) stays with the transport object until its next kox_open(), and
 * kox_get_io_error() reads it.
 */
#ifndef KOX_IO_ERROR_H
#define KOX_IO_ERROR_H

#include "kox_host.h"
#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** The operating system's answer to the last failed opening of a transport. */
typedef struct kox_io_error {
    /** The system's error number (errno: ENOENT, EACCES, EBUSY, ENOTTY, ...);
     *  0 when the last kox_open() did not fail for a system reason. A port
     *  that another program holds locked gives EBUSY. */
    int os_error;
    /** The system's text for os_error ("Permission denied"), English, a
     *  constant of the C library; "" when os_error is 0. */
    const char *text;
    /** The device the failed call was about ("/dev/ttyUSB0",
     *  "/dev/hidraw3"); "" when os_error is 0. */
    char device[KOX_MAX_PATH];
} kox_io_error;

/**
 * @brief Reads what the operating system said when the transport last failed
 *        to open.
 * @param p   an RS232 or USB HID object, or a composite whose layer 1 is one;
 *            any other object has nothing recorded.
 * @param out receives the record (caller's memory); os_error 0 when nothing
 *            is recorded.
 * @return KOX_OK; KOX_ERR_INVALID_API_CALL when `p` or `out` is NULL.
 */
KOX_API kox_errcode kox_get_io_error(kox_protocol *p, kox_io_error *out);

KOX_END_DECLS

#endif
