// I/O iterator record: two operations, then the state of its kind.
#pragma once

#include "kox_ioiter.h"

#include "io/hid_port.h"

struct kox_ioiter {
    // Yields the next transport object, or null at the end.
    kox_errcode (*next)(kox_ioiter *iter, kox_protocol **io);
    // Releases the state of the kind; kox_ioiter_destroy frees the record.
    void (*release)(kox_ioiter *iter);
};

namespace kox::ioiter {

// Snapshot of the connected HID devices of the readers' vendor.
struct UsbHidIter {
    kox_ioiter iter;
    hid::DeviceInfo *device_list; // owned
    hid::DeviceInfo *cursor;      // next record to examine
};

// Iterates over every kind that can be enumerated: here, USB HID alone.
struct CombinedIter {
    kox_ioiter iter;
    kox_ioiter *sub_iterator; // owned; null once used up
};

} // namespace kox::ioiter
