/*
 * USB HID transport.
 *
 * A reader attached by USB is a vendor-defined HID device of vendor 0x7A3C.
 * Each wire frame travels in one HID report: a two-byte little-endian length,
 * the frame, zero fill up to the smallest report that holds it. Put the object
 * at layer 1 of a stack with kox_set_io().
 */
#ifndef KOX_USB_HID_H
#define KOX_USB_HID_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/* Vendor id of the readers. */
#define KOX_USB_VENDOR_ID 0x7A3Cu

/* New, closed USB HID transport for the reader with `serial_number`, or for
 * the only connected reader when it is 0. No device is touched until
 * kox_open(). NULL when memory is short; free with kox_destroy().
 *
 * kox_open() answers KOX_ERR_NO_DEVICE_FOUND, KOX_ERR_AMBIGUOUS_DEVICE (serial
 * number 0 and several readers; the object is then bound to the first one, so
 * that a second kox_open() uses it) or KOX_ERR_OPEN_IO. kox_get_io_id() gives
 * the kind "USB/HID" and the serial number's last eight digits, also on a
 * closed object. */
KOX_API kox_protocol *kox_create_usb_hid(int64_t serial_number);

KOX_END_DECLS

#endif
