// Our declaration of hidapi's device record must match the installed one:
// the shared library reads records that the real libhidapi allocated.
#include <hidapi/hidapi.h>

#include "io/hidapi_records.h"

#include <cstddef>

#define SAME_FIELD(f)                                                                              \
    static_assert(offsetof(hid_device_info, f) == offsetof(kox_hid_device_info, f) &&              \
                  sizeof(hid_device_info::f) == sizeof(kox_hid_device_info::f))

static_assert(HID_API_VERSION >= HID_API_MAKE_VERSION(0, 13, 0));
SAME_FIELD(path);
SAME_FIELD(vendor_id);
SAME_FIELD(product_id);
SAME_FIELD(serial_number);
SAME_FIELD(release_number);
SAME_FIELD(manufacturer_string);
SAME_FIELD(product_string);
SAME_FIELD(usage_page);
SAME_FIELD(usage);
SAME_FIELD(interface_number);
SAME_FIELD(next);
SAME_FIELD(bus_type);
static_assert(sizeof(hid_device_info) == sizeof(kox_hid_device_info));
