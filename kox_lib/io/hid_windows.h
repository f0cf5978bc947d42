// The HID service on Windows (hid_windows.cpp), with the records and calls
// that the USB HID transport and the I/O iterator use on every platform
// (io/hid_port.h). Windows headers stay out of it; the platform calls the
// binding makes are in io/hid_windows_calls.h.
#pragma once

#include <cstddef>

namespace kox::hid {

// One HID interface of the vendor enumerated (a list, freed at once).
struct DeviceInfo {
    char *path; // the interface's device path, as open_path takes it
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t *serial_number;  // null when the device has none
    wchar_t *product_string; // null when the device has none
    unsigned short usage_page;
    unsigned short usage;
    DeviceInfo *next;
};

struct Device;

// The interfaces of `vendor_id`, a list freed with free_enumeration; null for
// none or when memory ran out.
DeviceInfo *enumerate(unsigned short vendor_id);
void free_enumeration(DeviceInfo *list);
// Opens the interface for overlapped reading and writing; null on failure,
// errno then says why (ENOENT: gone, EACCES: refused, ENOMEM).
Device *open_path(const char *path);
// One output report, `data[0]` its report id, padded with zeros to the
// device's output report length; the bytes given, or -1 (also when the
// write did not end within a second).
int write(Device *device, const unsigned char *data, size_t length);
// One input report within `ms` (-1: no limit), as on Linux: without the
// report id when the device has no numbered reports (id 0). The bytes
// delivered, 0 when none came in time (the read stays pending for the next
// call), -1 on failure (the device was unplugged, a read failed).
int read_timeout(Device *device, unsigned char *data, size_t length, int ms);
// Cancels a pending read and closes.
void close(Device *device);

} // namespace kox::hid
