/**
 * @file
 * USB HID transport.
 *
 * A reader attached by USB is a vendor-defined HID device of vendor 0x7A3C.
 * Each wire frame travels in one HID report: a two-byte little-endian length,
 * the frame, zero fill up to the smallest report that holds it. Put the object
 * at layer 1 of a stack with kox_set_io().
 *
 * A receive waits for one report up to its timeout: KOX_ERR_TIMEOUT when none
 * came (recv_time is then the timeout), KOX_ERR_FRAMEFORMAT for a malformed
 * or an empty report. kox_flush() discards the reports waiting; once frames
 * have been sent since the line was last in step (the reader protocol layer
 * flushes after an abandoned or broken command and after a break), it also
 * resynchronises the line with a barrier command (kox_cmd.h), so that a late
 * answer is not taken for the next command's: KOX_ERR_CMD_TIMEOUT when the
 * reader answered none within 3 s. Every send first discards the reports
 * waiting.
 */
#ifndef KOX_USB_HID_H
#define KOX_USB_HID_H

#include "kox_host.h"
#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** Vendor id of the readers. */
#define KOX_USB_VENDOR_ID 0x7A3Cu

/** New, closed USB HID transport for the reader with `serial_number`, or for
 * the only connected reader when it is 0. No device is touched until
 * kox_open(). NULL when memory is short; free with kox_destroy().
 *
 * kox_open() answers KOX_ERR_NO_DEVICE_FOUND, KOX_ERR_AMBIGUOUS_DEVICE (serial
 * number 0 and several readers; the object is then bound to the first one, so
 * that a second kox_open() uses it) or KOX_ERR_OPEN_IO. kox_get_io_id() gives
 * the kind "USB/HID" and the serial number's last eight digits, also on a
 * closed object. */
KOX_API kox_protocol *kox_create_usb_hid(int64_t serial_number);

/** What identifies a connected USB reader. */
typedef struct kox_usb_hid_info {
    /** The whole serial number, as kox_create_usb_hid() takes it. */
    int64_t serial_number;
    /** USB vendor id (KOX_USB_VENDOR_ID). */
    uint16_t vendor_id;
    /** USB product id. */
    uint16_t product_id;
    /** 1 for a reader with one report (product ids 40000..40999), else 0. */
    int single_report;
    /** Device path as hidapi names it ("/dev/hidraw3"). */
    char path[KOX_MAX_PATH];
} kox_usb_hid_info;

/**
 * @brief Looks the reader of a USB HID object up among the connected devices
 *        and describes it.
 * @param p   a USB HID object (open or closed), or a composite whose layer 1
 *            is one; an object created with serial number 0 is bound to the
 *            reader found, as by kox_open().
 * @param out receives the description (caller's memory), on KOX_OK only.
 * @return KOX_OK; KOX_ERR_NO_DEVICE_FOUND or KOX_ERR_AMBIGUOUS_DEVICE as for
 *         kox_open(); KOX_ERR_OUT_OF_MEMORY for a device path above 256
 *         characters; KOX_ERR_INVALID_API_CALL when `out` is NULL or `p` has
 *         no USB HID transport.
 */
KOX_API kox_errcode kox_get_usb_hid_info(kox_protocol *p, kox_usb_hid_info *out);

KOX_END_DECLS

#endif
