/**
 * @file
 * Connection strings: one text that names a reader, the same for every tool
 * (koxctl --reader, the PC/SC handler's device names, kox.open in Python).
 *
 * Grammar:
 * @code
 * serial:PATH[:BAUD[:PARITY]]   a serial reader at PATH (/dev/ttyUSB0, COM3);
 *                               BAUD bit/s (115200), PARITY N, E or O (N)
 * usb:SERIAL                    the USB reader with this decimal serial number
 * usb: or usb                   the only USB reader connected (serial number 0)
 * /PATH[:BAUD[:PARITY]]         a serial reader, without the prefix (the PC/SC
 *                               handler's reader.conf.d names)
 * usb:VVVV/PPPP:libudev:N:/dev/bus/usb/BBB/DDD
 *                               pcscd's hotplug name of a USB reader: kind USB,
 *                               path the bus path, serial number 0 (the handler
 *                               reads it from sysfs)
 * @endcode
 * A PATH holds no ':' (the next field starts there). A key never travels in
 * a connection string.
 */
#ifndef KOX_CONNECTION_H
#define KOX_CONNECTION_H

#include "kox_protocol.h"

#include <stdint.h>

KOX_BEGIN_DECLS

/** Kinds of reader a connection string names. @{ */
#define KOX_CONNECTION_SERIAL 1
#define KOX_CONNECTION_USB 2
/** @} */

/** Room for a path of a connection string, its terminating NUL included. */
#define KOX_CONNECTION_PATH_SIZE 256u

/** What a connection string names. */
typedef struct kox_connection {
    int kind;                             /**< KOX_CONNECTION_SERIAL or KOX_CONNECTION_USB */
    char path[KOX_CONNECTION_PATH_SIZE];  /**< serial: the port; USB: the hotplug bus path, or empty */
    uint32_t baud;                        /**< serial: bit rate (115200 unless given) */
    char parity;                          /**< serial: 'N', 'E' or 'O' ('N' unless given) */
    int64_t usb_serial;                   /**< USB: serial number, 0 for the only reader */
} kox_connection;

/** Reads connection string `text` into *out (the whole record is written).
 * KOX_OK; KOX_ERR_INVALID_API_CALL for a NULL argument or a text of none of
 * the forms above (an empty path, a bit rate of 0 or not a number, another
 * parity letter, a negative or non-decimal serial number, fields left over, a
 * path longer than KOX_CONNECTION_PATH_SIZE - 1); *out is then zeroed. */
KOX_API kox_errcode kox_parse_connection(const char *text, kox_connection *out);

/** New, closed transport for connection string `text` in *io (the caller's,
 * for kox_set_io() or kox_destroy()): kox_create_rs232() or
 * kox_create_usb_hid() with what the text names. KOX_ERR_INVALID_API_CALL for
 * a NULL argument, a malformed text or a hotplug name (only the PC/SC handler
 * can resolve it); KOX_ERR_OUT_OF_MEMORY when memory is short. *io is NULL on
 * failure. */
KOX_API kox_errcode kox_create_connection(const char *text, kox_protocol **io);

KOX_END_DECLS

#endif
