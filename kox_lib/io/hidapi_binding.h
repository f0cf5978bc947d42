// The few hidapi functions the USB HID transport and the I/O iterator use.
// The shared library links the real libhidapi-hidraw; tests link the hidapi
// simulation (sim/hidsim), which defines the same functions.
#pragma once

#include "io/hidapi_records.h"

#include <cstddef>

extern "C" {

// List of the HID devices of `vendor_id` (0 = any) and `product_id` (0 = any),
// or null when there is none. The caller frees it with hid_free_enumeration().
kox_hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id);
void hid_free_enumeration(kox_hid_device_info *devs);
// Handle of the device at `path`, or null.
kox_hid_device *hid_open_path(const char *path);
// Writes one output report; data[0] is the report id (0 without numbered
// reports). Bytes written, or -1.
int hid_write(kox_hid_device *dev, const unsigned char *data, size_t length);
// Reads one input report into data: bytes read, 0 when none came within
// `milliseconds` (-1 = no limit), -1 on failure. With numbered reports the
// first byte is the report id.
int hid_read_timeout(kox_hid_device *dev, unsigned char *data, size_t length, int milliseconds);
void hid_close(kox_hid_device *dev);

} // extern "C"
