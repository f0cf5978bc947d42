// USB HID transport: one wire frame per HID report, behind a two-byte
// little-endian length, in the smallest report of the reader that holds it.
#include "io/usb_hid.h"

#include "core/protocol.h"
#include "io/resync.h"
#include "kox_host.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <type_traits>

namespace kox::usb {

namespace {

// Payload capacity of each report, indexed by report id - 1.
constexpr std::array<uint32_t, 4> kNumberedCapacities{12, 60, 252, 1020};
constexpr std::array<uint32_t, 1> kSingleCapacities{230};

template <size_t N>
constexpr bool strictly_ascending(const std::array<uint32_t, N> &table) {
    for (size_t i = 1; i < N; ++i)
        if (table[i] <= table[i - 1]) return false;
    return true;
}
// The smallest fitting report is the first one that fits.
static_assert(strictly_ascending(kNumberedCapacities));
static_assert(strictly_ascending(kSingleCapacities));

constexpr unsigned short kReaderUsagePage = 0xFF00;
constexpr unsigned short kReaderUsage = 1;
constexpr uint32_t kHeaderBytes = 3; // report id, length low, length high
constexpr size_t kDiscardRoom = 64; // bytes read of a report only thrown away

bool is_single_report_product(unsigned short product_id) {
    return product_id >= 40000 && product_id <= 40999;
}

UsbHid *usb_of(kox_protocol *p) {
    return layer_of<UsbHid>(p);
}

uint32_t report_count(const UsbHid *u) {
    return uint32_t(u->report_capacities.size());
}
uint32_t capacity(const UsbHid *u, uint32_t report_id) {
    return u->report_capacities[report_id - 1];
}
uint32_t largest_capacity(const UsbHid *u) {
    return u->report_capacities.back();
}

void choose_capacity_table(UsbHid *u, unsigned short product_id) {
    if (is_single_report_product(product_id))
        u->report_capacities = kSingleCapacities;
    else
        u->report_capacities = kNumberedCapacities;
}

// Finds the reader the object names (or the only one) among the connected
// devices and binds the object to it. `path`, when given, receives the device
// path (host::kMaxPath bytes). With serial number 0 and a second reader the
// first one stays bound and the answer is KOX_ERR_AMBIGUOUS_DEVICE.
kox_errcode lookup_device(UsbHid *u, char *path) {
    hid::DeviceInfo *list = hid::enumerate(KOX_USB_VENDOR_ID);
    const bool any_reader = u->serial_number == 0;
    kox_errcode rc = KOX_ERR_NO_DEVICE_FOUND;
    for (hid::DeviceInfo *d = list; d; d = d->next) {
        if (!passes_reader_filter(*d) || !d->path) continue;
        int64_t serial = parse_serial_number(d->serial_number);
        if (!any_reader && serial != u->serial_number) continue;
        if (any_reader && rc == KOX_OK) {
            rc = KOX_ERR_AMBIGUOUS_DEVICE;
            break;
        }
        if (path) {
            size_t len = strlen(d->path);
            if (len > kMaxPathLength) {
                rc = KOX_ERR_OUT_OF_MEMORY;
                break;
            }
            memcpy(path, d->path, len + 1);
        }
        u->serial_number = serial;
        choose_capacity_table(u, d->product_id);
        u->product_id = d->product_id;
        if (d->product_string && !u->proto.friendly_name)
            set_friendly_name(&u->proto, d->product_string);
        rc = KOX_OK;
        if (!any_reader) break;
    }
    hid::free_enumeration(list);
    return rc;
}

int hid_timeout(uint32_t timeout) {
    if (timeout == KOX_TIMEOUT_INFINITE) return -1;
    return timeout > INT_MAX ? INT_MAX : static_cast<int>(timeout);
}

// Starts `report` afresh with room for one whole input report: that room,
// or an empty span when memory ran out.
std::span<uint8_t> prepare_read_buffer(UsbHid *u) {
    kox_frame_write_start(&u->report);
    uint8_t *room = kox_frame_write_buf(&u->report, u->report_length);
    return room ? std::span<uint8_t>{room, u->report_length} : std::span<uint8_t>{};
}

// Reads one input report into `room` within `ms` (the HID service's count: the bytes
// read, 0 for none, -1 on failure).
int read_report(UsbHid *u, std::span<uint8_t> room, uint32_t ms) {
    return hid::read_timeout(u->device, room.data(), room.size(), hid_timeout(ms));
}

kox_errcode usb_open(kox_protocol *p) {
    UsbHid *u = usb_of(p);
    char path[host::kMaxPath];
    io::clear(&u->os_error);
    kox_errcode rc = lookup_device(u, path);
    if (rc != KOX_OK) return rc;
    errno = 0;
    u->device = hid::open_path(path);
    if (!u->device) {
        // hidapi's hidraw backend fails with the errno of its open().
        io::record(&u->os_error, errno, path);
        return KOX_ERR_OPEN_IO;
    }
    u->report_length = largest_capacity(u) + kHeaderBytes;
    u->traffic = {};
    return KOX_OK;
}

kox_errcode usb_close(kox_protocol *p) {
    UsbHid *u = usb_of(p);
    if (u->device) hid::close(u->device);
    u->device = nullptr;
    return KOX_OK;
}

// Throws away the reports waiting now, without waiting. A report is
// discarded whole even when `room` holds only its start.
kox_errcode discard_waiting_reports(UsbHid *u, std::span<uint8_t> room) {
    for (;;) {
        int got = read_report(u, room, 0);
        if (got == 0) return KOX_OK;
        if (got < 0) return KOX_ERR_READ_IO;
    }
}

kox_errcode usb_send_frame(kox_protocol *p) {
    UsbHid *u = usb_of(p);
    const uint32_t n = p->send_frm.len;
    uint32_t report_id = 1;
    while (report_id <= report_count(u) && capacity(u, report_id) < n) ++report_id;
    if (report_id > report_count(u)) return KOX_ERR_CALLED_INVALID_FRAME;

    // Reports that came before this frame cannot be its answer: a second
    // copy of the last answer. One read that finds nothing is all this
    // costs when the line is clean.
    // A failing read is left for the write and the receive to report.
    std::array<uint8_t, kDiscardRoom> scratch;
    (void)discard_waiting_reports(u, scratch);

    kox_frame *r = &u->report;

    kox_frame_write_start(r);
    kox_frame_write_int8(r, report_count(u) > 1 ? report_id : 0);
    kox_frame_write_int8(r, n & 0xFF);
    kox_frame_write_int8(r, n >> 8);
    kox_frame_write(r, p->send_frm.data, n);
    kox_frame_write_fill(r, 0, capacity(u, report_id) - n);
    if (kox_frame_write_err(r)) return KOX_ERR_OUT_OF_MEMORY;

    io::note_sent(u->traffic, {p->send_frm.data, n});
    int written = hid::write(u->device, r->data, r->len);
    if (written < 0 || static_cast<uint32_t>(written) < r->len) return KOX_ERR_WRITE_IO;
    return KOX_OK;
}

// Takes the frame out of the `delivered` bytes of `report` into recv_frm.
kox_errcode parse_report(UsbHid *u, uint32_t delivered) {
    kox_frame *r = &u->report;
    r->len = delivered;
    kox_frame_reader reader;
    kox_frame_reader_start(&reader, r);
    uint32_t report_id = 1;
    uint32_t header = kHeaderBytes - 1;
    if (report_count(u) > 1) {
        report_id = kox_frame_read_int8(&reader);
        header = kHeaderBytes;
        if (kox_frame_read_err(&reader) || report_id == 0 || report_id > report_count(u))
            return KOX_ERR_FRAMEFORMAT;
    }
    uint32_t n = kox_frame_read_int8(&reader);
    n |= kox_frame_read_int8(&reader) << 8;
    const uint32_t cap = capacity(u, report_id);
    if (delivered < header + cap || n > cap) return KOX_ERR_FRAMEFORMAT;

    kox_frame_read_frm(&reader, &u->proto.recv_frm, n);
    if (kox_frame_write_err(&u->proto.recv_frm)) {
        // A short reader also leaves the frame in error: tell the two apart.
        return kox_frame_read_err(&reader) ? KOX_ERR_FRAMEFORMAT : KOX_ERR_OUT_OF_MEMORY;
    }
    return kox_frame_read_err(&reader) ? KOX_ERR_FRAMEFORMAT : KOX_OK;
}

// True when a read that delivered nothing ended before its time: hidapi
// answers 0 both for an empty report and for no report, and only a read
// that waited its whole time (or never ends) saw none.
bool ended_early(uint32_t timeout, uint32_t elapsed) {
    return timeout == KOX_TIMEOUT_INFINITE || elapsed < timeout;
}

kox_errcode usb_recv_any_frame(kox_protocol *p, uint32_t timeout) {
    UsbHid *u = usb_of(p);
    const std::span<uint8_t> room = prepare_read_buffer(u);
    if (room.empty()) return KOX_ERR_OUT_OF_MEMORY;
    const uint32_t start = kox_get_time();
    int got = read_report(u, room, timeout);
    p->recv_time = kox_get_time() - start;
    if (got < 0) return KOX_ERR_READ_IO;
    if (got == 0) {
        if (ended_early(timeout, p->recv_time)) return KOX_ERR_FRAMEFORMAT; // an empty report
        p->recv_time = timeout;
        return KOX_ERR_TIMEOUT;
    }
    uint32_t delivered = static_cast<uint32_t>(got);
    if (delivered > room.size()) return KOX_ERR_READ_IO; // hidapi broke its contract
    return parse_report(u, delivered);
}

// Discards the reports waiting. After traffic since the line was last known
// in step (an abandoned or broken command, a break), also resynchronises it
// with a barrier (io/resync.h), so that no late answer is taken for the next
// command's.
kox_errcode usb_flush(kox_protocol *p) {
    UsbHid *u = usb_of(p);
    const std::span<uint8_t> room = prepare_read_buffer(u);
    if (room.empty()) return KOX_ERR_OUT_OF_MEMORY;
    if (kox_errcode rc = discard_waiting_reports(u, room); rc != KOX_OK) return rc;
    if (!u->traffic.dirty) return KOX_OK;
    return io::resynchronise(p, u->traffic);
}

kox_errcode usb_get_id(kox_protocol *p, const char **kind, kox_frame *id) {
    UsbHid *u = usb_of(p);
    if (u->serial_number == 0) {
        kox_errcode rc = lookup_device(u, nullptr);
        if (rc != KOX_OK) return rc;
    }
    // Eight digits for every non-negative serial number; a negative one
    // keeps its sign, so the text is sized from what was formatted.
    char text[24];
    int len = snprintf(text, sizeof text, "%08" PRId64, u->serial_number % 100000000);
    kox_frame_write_start(id);
    kox_frame_write(id, text, static_cast<uint32_t>(len) + 1);
    if (kox_frame_write_err(id)) return KOX_ERR_OUT_OF_MEMORY;
    *kind = kTransport.name;
    return KOX_OK;
}

} // namespace

int64_t parse_serial_number(const wchar_t *text) {
    if (!text) return 0;
    // wcstoll is exactly the conversion wanted, saturation included; it
    // allocates nothing. Only errno's ERANGE is of no interest here.
    return static_cast<int64_t>(wcstoll(text, nullptr, 10));
}

bool is_reader_product(unsigned short product_id) {
    return (product_id >= 1000 && product_id <= 1999) || is_single_report_product(product_id) ||
           (product_id & 0xF001) == 0xF001;
}

bool passes_reader_filter(const hid::DeviceInfo &info) {
    return info.vendor_id == KOX_USB_VENDOR_ID && is_reader_product(info.product_id) &&
           info.usage_page == kReaderUsagePage && info.usage == kReaderUsage &&
           parse_serial_number(info.serial_number) != 0;
}

void set_friendly_name(kox_protocol *p, const wchar_t *product) {
    size_t units = wcslen(product);
    auto *name = static_cast<char *>(kox_mempool_create_buf(&p->mempool, units + 1));
    if (!name) {
        p->friendly_name = "";
        return;
    }
    for (size_t i = 0; i < units; ++i) {
        // The unit's bits as an unsigned code (wchar_t may be signed).
        auto unit = std::bit_cast<std::make_unsigned_t<wchar_t>>(product[i]);
        name[i] = unit < 128 ? static_cast<char>(unit) : '?';
    }
    name[units] = '\0';
    p->friendly_name = name;
}

} // namespace kox::usb

KOX_API kox_errcode kox_get_usb_hid_info(kox_protocol *p, kox_usb_hid_info *out) {
    using namespace kox::usb;
    if (!out) return KOX_ERR_INVALID_API_CALL;
    UsbHid *u = usb_of_stack(p);
    if (!u) return KOX_ERR_INVALID_API_CALL;
    char path[kox::host::kMaxPath];
    kox_errcode rc = lookup_device(u, path);
    if (rc != KOX_OK) return rc;
    out->serial_number = u->serial_number;
    out->vendor_id = KOX_USB_VENDOR_ID;
    out->product_id = u->product_id;
    out->single_report = u->report_capacities.size() == 1;
    static_assert(sizeof out->path >= kox::host::kMaxPath);
    memcpy(out->path, path, strlen(path) + 1);
    return KOX_OK;
}

KOX_API kox_protocol *kox_create_usb_hid(int64_t serial_number) {
    using namespace kox::usb;
    UsbHid *u = kox::layer_new<UsbHid>(KOX_PROTOCOL_USB_HID);
    if (!u) return nullptr;
    u->serial_number = serial_number;
    kox_frame_init(&u->report);
    kox_protocol *p = &u->proto;
    p->open = usb_open;
    p->close = usb_close;
    p->send_frame = usb_send_frame;
    p->recv_any_frame = usb_recv_any_frame;
    p->flush = usb_flush;
    p->get_id = usb_get_id;
    return p;
}
