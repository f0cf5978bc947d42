#include "hidsim.h"

#include "device_records.h"
#include "host/clock.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <thread>

// hidapi's opaque device handle as the simulation makes it: which device and
// interface, and whether it was opened before the device was last unplugged.
struct hid_device_ {
    int device;
    size_t interface;
    // Copied from the device at opening. It differs from the device's own count as soon as the
    // device has been unplugged, and plugging it in again does not make the two equal.
    uint64_t generation;
};

namespace hidsim {

namespace {

struct Device {
    DeviceConfig config;
    bool plugged = true;
    std::unique_ptr<ReaderEndpoint> reader;
    std::deque<std::vector<uint8_t>> input; // reports waiting to be read
    // Pending faults are looked up by kind, so one waiting for a read does not hold up one meant
    // for a write. Two of the same kind apply to two successive operations.
    std::deque<Fault> faults;
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::vector<uint8_t>> frames;
    int refused = 0;
    uint64_t generation = 0; // bumped by unplug: older handles are dead
    // Answers still to be thrown away when the reader produces them, because of the NoReport
    // fault.
    int drop_answers = 0;
};

struct World {
    // A device's number is its position here. Unplugging only clears a flag, so the numbers of the
    // other devices stay valid until reset().
    std::vector<Device> devices;
    int next_hidraw = 0;
    int handles = 0;
    int enumerations = 0;
};

World &world() {
    static World w;
    return w;
}

Device &device(int n) {
    // at() throws std::out_of_range for an unknown number; a negative one becomes a huge size_t
    // and throws as well.
    return world().devices.at(size_t(n));
}

// Removes the first pending fault of `kind`; true when there was one.
bool take_fault(Device &d, Fault kind) {
    auto it = std::find(d.faults.begin(), d.faults.end(), kind);
    if (it == d.faults.end()) return false;
    d.faults.erase(it);
    return true;
}

// Takes at most one malformation per report, in the order listed here and not in the order of
// injection.
std::optional<Fault> take_malformation(Device &d) {
    for (Fault k :
         {Fault::ReportIdZero, Fault::ReportIdFive, Fault::ReportShort, Fault::LengthTooLarge})
        if (take_fault(d, k)) return k;
    return std::nullopt;
}

// Products with a single report have no id byte, so their length field starts at byte 0 instead of
// byte 1.
void malform(std::vector<uint8_t> &report, Fault fault, unsigned short product_id) {
    const bool single = is_single_report(product_id);
    const size_t len_at = single ? 0 : 1;
    switch (fault) {
    case Fault::ReportIdZero:
        // Without an id byte there is nothing to change; the fault has been used up all the same.
        if (!single) report[0] = 0;
        break;
    case Fault::ReportIdFive:
        if (!single) report[0] = 5;
        break;
    case Fault::ReportShort:
        report.pop_back();
        break;
    case Fault::LengthTooLarge: {
        size_t id = single ? 1 : report[0];
        // The capacity table is indexed from 0 and report ids start at 1. The length is written
        // low byte first: a capacity of 300 would give 301, stored as 2D 01.
        size_t n = capacities(product_id)[id - 1] + 1;
        report[len_at] = uint8_t(n);
        report[len_at + 1] = uint8_t(n >> 8);
        break;
    }
    default:
        break;
    }
}

bool is_reader_interface(const InterfaceSpec &i) {
    return i.usage_page == kReaderUsagePage && i.usage == kReaderUsage;
}

// Frames the reader sent since the last call, packed into input reports.
// Those of a frame that was written with the no_report fault are dropped.
void collect_output(Device &d, Clock::time_point now) {
    if (!d.reader) return;
    for (const auto &answer : d.reader->take(now)) {
        if (d.drop_answers > 0) {
            --d.drop_answers;
            continue;
        }
        auto input = pack_input_report(d.config.product_id, answer);
        if (!input) continue;
        if (take_fault(d, Fault::EmptyReportFirst)) d.input.emplace_back();
        if (auto fault = take_malformation(d)) malform(*input, *fault, d.config.product_id);
        d.input.push_back(std::move(*input));
    }
}

void deliver_to_reader(Device &d, std::span<const uint8_t> report) {
    auto frame = unpack_output_report(d.config.product_id, report);
    if (!frame) {
        ++d.refused;
        return;
    }
    // Only frames that unpack are recorded here, and they are recorded even when the device has no
    // reader to answer them.
    d.frames.push_back(*frame);
    if (!d.reader) return;
    const auto now = Clock::now();
    collect_output(d, now); // what was due before this frame stays in front
    d.reader->receive(*frame, now);
    // Taken after the earlier answers were collected and before this frame's are, so answers that
    // were already due are still delivered.
    if (take_fault(d, Fault::NoReport)) {
        // The answer to this frame never comes.
        d.drop_answers = 1;
    }
    collect_output(d, now);
}

// How a wait for an input report ended.
enum class Wait { Report, NothingDue, TimeUp };

// Waits for the next input report. While the reader has an answer scheduled
// the wait is real (up to `milliseconds`, -1: any time); when it has none,
// nothing will come and the wait ends at once.
Wait wait_for_input(Device &d, int milliseconds) {
    // For a negative timeout this value is not used: the check below applies only to timeouts of 0
    // or more.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
    // Waking up does not guarantee a report, since the answer may have been dropped or not
    // packable; the loop then looks for the next wakeup.
    for (;;) {
        collect_output(d, Clock::now());
        if (!d.input.empty()) return Wait::Report;
        auto wake = d.reader ? d.reader->next_wakeup() : std::nullopt;
        if (!wake) return Wait::NothingDue;
        // With a timeout of 100 ms and an answer due in 150 ms, this sleeps the 100 ms and reports
        // TimeUp. An answer due in 40 ms is slept for below and collected on the next round.
        if (milliseconds >= 0 && *wake > deadline) {
            std::this_thread::sleep_until(deadline);
            collect_output(d, Clock::now());
            return d.input.empty() ? Wait::TimeUp : Wait::Report;
        }
        std::this_thread::sleep_until(*wake);
    }
}

wchar_t *dup_optional(const std::optional<std::wstring> &s) {
    return s ? dup_wide(*s) : nullptr;
}

} // namespace

namespace {
// Null for a handle whose device is unplugged, or was unplugged at some time since the handle was
// opened.
Device *alive(const hid_device *h) {
    Device &d = device(h->device);
    return d.plugged && d.generation == h->generation ? &d : nullptr;
}
} // namespace

void reset() {
    // The counters and the hidraw numbering restart too. Close handles and free lists first, as
    // releasing them later would take the new counts below zero.
    world() = World{};
}

int add_device(const DeviceConfig &config) {
    World &w = world();
    Device d;
    d.config = config;
    // Fills in the device's own copy; the caller's config keeps its empty paths, so use path_of()
    // to learn the names. Two unnamed interfaces on a fresh world get /dev/hidraw0 and
    // /dev/hidraw1, and the next device goes on from 2.
    for (auto &i : d.config.interfaces)
        if (i.path.empty()) i.path = "/dev/hidraw" + std::to_string(w.next_hidraw++);
    // May be null when no reader model is built in; writes are then recorded but not answered.
    d.reader = model_endpoint();
    w.devices.push_back(std::move(d));
    return int(w.devices.size() - 1);
}

int add_reader(int64_t serial_number, unsigned short product_id, const std::wstring &product) {
    DeviceConfig config;
    config.serial_number = std::to_wstring(serial_number);
    config.product_id = product_id;
    config.product = product;
    return add_device(config);
}

void unplug(int n) {
    device(n).plugged = false;
    // Kills the open handles for good. Queued reports are lost, while the reader and the pending
    // faults are kept.
    ++device(n).generation;
    device(n).input.clear();
}
void replug(int n) {
    device(n).plugged = true;
}
std::string path_of(int n, size_t interface) {
    return device(n).config.interfaces.at(interface).path;
}
void set_responder(int n, Responder responder) {
    // Destroys the previous reader with its scheduled answers, so a pointer obtained from model()
    // is no longer valid. Reports already queued stay.
    device(n).reader = responder_endpoint(std::move(responder));
}
kox::sim::Reader *model(int n) {
    return device(n).reader ? device(n).reader->model() : nullptr;
}
void push_input_report(int n, std::vector<uint8_t> report) {
    device(n).input.push_back(std::move(report));
}
void inject_fault(int n, Fault fault) {
    device(n).faults.push_back(fault);
}
const std::vector<std::vector<uint8_t>> &written(int n) {
    // Refers into the device itself, so do not hold it across add_device(), which may move the
    // devices, or reset().
    return device(n).written;
}
const std::vector<std::vector<uint8_t>> &frames_received(int n) {
    return device(n).frames;
}
int refused_reports(int n) {
    return device(n).refused;
}
int open_handles() {
    return world().handles;
}
int live_enumerations() {
    return world().enumerations;
}

} // namespace hidsim

using hidsim::Device;

extern "C" hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    hid_device_info *head = nullptr, **tail = &head;
    for (const Device &d : hidsim::world().devices) {
        if (!d.plugged) continue;
        // An id of 0 matches every vendor or product, as in hidapi.
        if (vendor_id && d.config.vendor_id != vendor_id) continue;
        if (product_id && d.config.product_id != product_id) continue;
        for (const auto &i : d.config.interfaces) {
            auto *info = static_cast<hid_device_info *>(calloc(1, sizeof(hid_device_info)));
            info->path = strdup(i.path.c_str());
            info->vendor_id = d.config.vendor_id;
            info->product_id = d.config.product_id;
            info->serial_number = hidsim::dup_optional(d.config.serial_number);
            info->manufacturer_string = hidsim::dup_optional(d.config.manufacturer);
            info->product_string = hidsim::dup_optional(d.config.product);
            info->usage_page = i.usage_page;
            info->usage = i.usage;
            info->interface_number = i.interface_number;
            info->bus_type = HID_API_BUS_USB;
            *tail = info;
            tail = &info->next;
        }
    }
    // Only a list with records is counted, because an empty one is null and freeing null counts
    // nothing.
    if (head) ++hidsim::world().enumerations;
    return head;
}

extern "C" void hid_free_enumeration(hid_device_info *devs) {
    if (devs) --hidsim::world().enumerations;
    while (devs) {
        hid_device_info *next = devs->next;
        hidsim::free_record(devs);
        devs = next;
    }
}

extern "C" hid_device *hid_open_path(const char *path) {
    auto &devices = hidsim::world().devices;
    for (size_t n = 0; n < devices.size(); ++n) {
        Device &d = devices[n];
        if (!d.plugged) continue;
        for (size_t i = 0; i < d.config.interfaces.size(); ++i) {
            if (d.config.interfaces[i].path != path) continue;
            // The fault is used up only by an attempt on a path of this plugged device, not by a
            // failed search for an unknown path.
            if (hidsim::take_fault(d, hidsim::Fault::OpenFails)) {
                errno = EACCES; // as hidraw answers a user without access to the node
                return nullptr;
            }
            ++hidsim::world().handles;
            return new hid_device{int(n), i, d.generation};
        }
    }
    return nullptr;
}

extern "C" int hid_write(hid_device *dev, const unsigned char *data, size_t length) {
    Device *d = hidsim::alive(dev);
    if (!d) return -1;
    // Recorded before the faults and the unpacking, so short and refused writes are listed as
    // well.
    d->written.emplace_back(data, data + length);
    if (hidsim::take_fault(*d, hidsim::Fault::WriteShort)) return int(length) - 1;
    // A write to another interface succeeds but reaches no reader.
    if (hidsim::is_reader_interface(d->config.interfaces[dev->interface]))
        hidsim::deliver_to_reader(*d, {data, length});
    return int(length);
}

extern "C" int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length,
                                int milliseconds) {
    Device *d = hidsim::alive(dev);
    if (!d) return -1;
    // A read that only looks whether a report waits fails only when one does.
    const bool looks_only = milliseconds == 0;
    if (looks_only) hidsim::collect_output(*d, hidsim::Clock::now());
    if ((!looks_only || !d->input.empty()) && hidsim::take_fault(*d, hidsim::Fault::ReadFails))
        return -1;
    hidsim::Wait waited = hidsim::wait_for_input(*d, milliseconds);
    if (waited == hidsim::Wait::NothingDue && milliseconds > 0) {
        // Nothing will come: the library's clock moves on by the whole
        // timeout, as if the read had waited it out.
        kox::host::advance_ticks(uint32_t(milliseconds));
    }
    if (waited != hidsim::Wait::Report) return 0;
    std::vector<uint8_t> report = std::move(d->input.front());
    d->input.pop_front();
    size_t n = std::min(length, report.size());
    if (n) memcpy(data, report.data(), n);
    return int(n);
}

extern "C" void hid_close(hid_device *dev) {
    if (!dev) return;
    // Dead handles are closed and counted like live ones, since the device is not looked up.
    --hidsim::world().handles;
    delete dev;
}
