// The records of the hidapi C library (Debian libhidapi-hidraw 0.13), declared
// here with our own names so that the library does not depend on the hidapi
// header. The layout must equal the installed library's; tests/usb checks it
// against <hidapi/hidapi.h> at compile time.
#pragma once

#include <cwchar>

extern "C" {

// Opaque device handle of hidapi (its `hid_device`).
struct kox_hid_device;

// One entry of the list that hid_enumerate() returns (its `hid_device_info`).
// Strings may be null when hidapi cannot read them (no permission).
struct kox_hid_device_info {
    char *path;
    unsigned short vendor_id;
    unsigned short product_id;
    wchar_t *serial_number;
    unsigned short release_number;
    wchar_t *manufacturer_string;
    wchar_t *product_string;
    unsigned short usage_page;
    unsigned short usage;
    int interface_number;
    kox_hid_device_info *next;
    int bus_type; // an enum in hidapi 0.13
};

} // extern "C"
