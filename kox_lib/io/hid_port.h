// The HID service the USB HID transport and the I/O iterator use: enumerate
// the devices of a vendor, open one by its path, write one output report,
// read one input report within a timeout, close. On Linux it is hidapi (or
// the simulation linked in its place); on Windows io/hid_windows.cpp binds
// SetupAPI and hid.dll to the same records and calls.
#pragma once

#ifdef _WIN32
#include "io/hid_windows.h"
#else
#include <hidapi/hidapi.h>

#include <cstddef>

namespace kox::hid {

using DeviceInfo = ::hid_device_info;
using Device = ::hid_device;

// The devices of `vendor_id`, a list freed with free_enumeration; null for none.
inline DeviceInfo *enumerate(unsigned short vendor_id) {
    return hid_enumerate(vendor_id, 0);
}
inline void free_enumeration(DeviceInfo *list) {
    hid_free_enumeration(list);
}
// Null on failure, errno then says why.
inline Device *open_path(const char *path) {
    return hid_open_path(path);
}
// One output report (its first byte the report id); the bytes written or -1.
inline int write(Device *device, const unsigned char *data, size_t length) {
    return hid_write(device, data, length);
}
// One input report within `ms` (-1: no limit): the bytes read, 0 for none
// within the time, -1 on failure.
inline int read_timeout(Device *device, unsigned char *data, size_t length, int ms) {
    return hid_read_timeout(device, data, length, ms);
}
inline void close(Device *device) {
    hid_close(device);
}

} // namespace kox::hid
#endif
