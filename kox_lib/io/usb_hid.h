// USB HID transport internals shared with the I/O iterator.
#pragma once

#include "core/protocol.h"
#include "host/paths.h"
#include "io/hid_port.h"
#include "io/io_error.h"
#include "io/resync.h"
#include "io/transport.h"
#include "kox_frame.h"
#include "kox_rs232.h"
#include "kox_usb_hid.h"

#include <cstdint>
#include <span>

namespace kox::usb {

// Longest device path taken: 256 characters (room in host::kMaxPath to spare).
constexpr size_t kMaxPathLength = 256;
static_assert(kMaxPathLength < host::kMaxPath);

// The transport record; `proto` first, as for every layer (made with
// layer_new<UsbHid>, destroyed by destroy_layer<UsbHid>; ~UsbHid releases
// `report`).
struct UsbHid {
    kox_protocol proto;
    int64_t serial_number; // 0 = the only reader, until a lookup binds it
    hid::Device *device;
    kox_frame report; // one report being built or just read
    uint32_t report_length;
    // Payload bytes of each of the reader's reports, by report id - 1.
    std::span<const uint32_t> report_capacities;
    unsigned short product_id; // of the bound reader; 0 until a lookup binds it
    io::OsError os_error;      // why the last open failed
    io::Traffic traffic;       // what resynchronising the line needs to know

    ~UsbHid() { kox_frame_deinit(&report); }
};

// The USB HID transport as it describes itself (io/transport.h). Its records
// keep destroy_layer<UsbHid> as destroy slot: the description then refers to
// no code of usb_hid.cpp, and a static link that never makes a USB transport
// does not pull it in through kox_get_io_error().
inline constexpr io::TransportKind kTransport = io::describe_transport<UsbHid>("USB/HID");

// The USB HID record of `p`, or of the object at layer 1 of composite `p`;
// nullptr for any other object (applications' records are never taken for
// one).
inline UsbHid *usb_of_stack(kox_protocol *p) {
    return io::transport_record<UsbHid>(p);
}

// The serial-number text read as a signed 64-bit decimal number: leading
// white space skipped, optional sign, digits up to the first other
// character, saturating; no digits or no text reads as 0.
int64_t parse_serial_number(const wchar_t *text);

// True for the product ids of readers.
bool is_reader_product(unsigned short product_id);

// True when the record is the vendor-defined interface of a reader with a
// non-zero serial number.
bool passes_reader_filter(const hid::DeviceInfo &info);

// Sets p's friendly name from a product string: units below 128 kept, others
// turned into '?'; the empty text when the pool allocation fails.
void set_friendly_name(kox_protocol *p, const wchar_t *product);

} // namespace kox::usb
