// In-process hidapi simulation for tests: implements hidapi's own header
// <hidapi/hidapi.h>, the functions of it that the tree calls (hid_enumerate,
// hid_open_path, hid_write, hid_read_timeout, hid_close,
// hid_free_enumeration), over virtual devices configured here.
//
// A virtual device has one or more interfaces; every interface is one record
// of hid_enumerate() and can be opened by its path. Writes to the reader
// interface (usage page 0xFF00, usage 1) are unpacked as the reader does and
// handed to the device's reader: the simulator's reader model, or a
// responder a test sets. The frames it sends are packed into input reports;
// a read returns the next one and waits (really, up to its time) while the
// model has an answer scheduled. When nothing is scheduled it answers 0 at
// once: the simulation never sleeps through a timeout in which nothing can
// come, it moves the library's tick clock on by that timeout instead
// (kox_get_time sees it pass). Everything runs in the
// caller's thread; nothing here is thread-safe.
#pragma once

#include "reports.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hidsim {

struct InterfaceSpec {
    unsigned short usage_page = kReaderUsagePage;
    unsigned short usage = kReaderUsage;
    int interface_number = 0;
    std::string path; // empty: a fresh /dev/hidrawN name
};

// An interface that is not the reader's (a keyboard: usage page 1, usage 6).
inline InterfaceSpec other_interface(unsigned short usage_page, unsigned short usage,
                                     int interface_number = 0) {
    InterfaceSpec i;
    i.usage_page = usage_page;
    i.usage = usage;
    i.interface_number = interface_number;
    return i;
}

struct DeviceConfig {
    unsigned short vendor_id = kVendorId;
    unsigned short product_id = 1000;
    // nullopt gives a null string, as hidapi reports when it may not read it.
    std::optional<std::wstring> serial_number = L"12345678";
    std::optional<std::wstring> product = L"Virtual Reader";
    std::optional<std::wstring> manufacturer = L"kox";
    std::vector<InterfaceSpec> interfaces = {InterfaceSpec{}};
};

// Faults, each applied to the next matching operation on the device (or, for
// the malformed reports, to the next input report the reader produces).
enum class Fault {
    ReadFails,      // hid_read_timeout answers -1, as after unplugging (a read
                    // with timeout 0 only when a report waits)
    WriteShort,     // hid_write writes one byte less; the reader sees nothing
    NoReport,       // the reader does not answer the next frame
    ReportIdZero,   // input report with id 0
    ReportIdFive,   // input report with id 5
    ReportShort,    // input report one byte shorter than its capacity
    LengthTooLarge, // length field one above the report's capacity
    EmptyReportFirst, // an empty input report comes just before the next answer
    OpenFails,      // hid_open_path answers null with errno EACCES
};

// Removes every device, fault and record of earlier calls.
void reset();
// Adds a device and returns its number; devices enumerate in the order added.
// Its reader interface is answered by a fresh reader model.
int add_device(const DeviceConfig &config);
// A reader with one interface and the given serial number and product id.
int add_reader(int64_t serial_number, unsigned short product_id = 1000,
               const std::wstring &product = L"Virtual Reader");
// Unplugs the device: it no longer enumerates; open handles fail with -1.
void unplug(int device);
// Plugs an unplugged device in again (its open handles stay dead).
void replug(int device);
std::string path_of(int device, size_t interface = 0);
// Replaces the device's reader by one that answers each frame at once.
void set_responder(int device, Responder responder);
// The reader model answering the device, or null (responder set, or the
// model not built in).
kox::sim::Reader *model(int device);
// Queues an input report exactly as hid_read_timeout() will deliver it.
void push_input_report(int device, std::vector<uint8_t> report);
void inject_fault(int device, Fault fault);
// Every buffer handed to hid_write() for the device, in order.
const std::vector<std::vector<uint8_t>> &written(int device);
// Wire frames the reader received, after unpacking.
const std::vector<std::vector<uint8_t>> &frames_received(int device);
// Output reports the reader refused to unpack.
int refused_reports(int device);
// Handles open and enumeration lists not freed, over all devices.
int open_handles();
int live_enumerations();

} // namespace hidsim
