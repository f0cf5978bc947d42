// The Windows HID binding: enumeration, filtering, the report exchange, the
// overlapped read's timeout, cancel and unplug, through a fake device behind
// its table of platform calls (wine attaches no reader); the waits are the
// real ones on real events. Then the real SetupAPI under wine, which lists no
// reader.
#include "io/hid_windows_calls.h"
#include "io/usb_hid.h"
#include "kox_cmd.h"
#include "kox_io_error.h"
#include "kox_ioiter.h"
#include "kox_protocol.h"
#include "kox_usb_hid.h"
#include "wine_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <deque>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One HID interface on the fake bus. Its position in FakeBus::interfaces is its identity: handles
// are made from it, and the path is what an open is matched against. A null serial or name makes
// the matching string query fail.
struct FakeInterface {
    std::string path;
    USHORT vendor, product, usage_page, usage;
    const wchar_t *serial, *name;
    USHORT input_length, output_length; // with the report id byte
};

// One read the binding started and the fake has not completed.
struct PendingRead {
    OVERLAPPED *ov = nullptr;
    uint8_t *buffer = nullptr;
    DWORD size = 0;
};

// The platform calls are plain functions without a context argument, so all they know of a test
// sits here and is reached through g_bus. The counters opened and closed only grow and must end
// equal; lists goes up and down and must end at 0.
struct FakeBus {
    std::vector<FakeInterface> interfaces;
    std::deque<Bytes> reports; // input reports as Windows delivers them
    std::vector<Bytes> written;
    PendingRead pending;
    int reads_started = 0, cancels = 0, opened = 0, closed = 0, lists = 0;
    DWORD refuse_open = 0; // the error of an open for reading and writing; 0: none
};
// Set only while a WindowsHid test runs. The fakes use it unchecked, so a transport has to be
// destroyed before TearDown sets it back to null.
FakeBus *g_bus = nullptr;

// The handle of interface i is 0x1000 + i, so the third one opens as 0x1002. That is neither null
// nor INVALID_HANDLE_VALUE, and interface_of gets the index back by subtraction; at() throws for a
// handle that was not made this way.
constexpr uintptr_t kHandleBase = 0x1000;
constexpr NTSTATUS kCancelled = NTSTATUS(0xC0000120L);
const FakeInterface &interface_of(HANDLE h) {
    return g_bus->interfaces.at(reinterpret_cast<uintptr_t>(h) - kHandleBase);
}

// Ends an overlapped operation the way the system does. Status and byte count are stored before
// the event is set, because whoever wakes on the event reads them through fake_result.
void complete(OVERLAPPED *ov, NTSTATUS status, DWORD bytes) {
    ov->Internal = ULONG_PTR(status);
    ov->InternalHigh = bytes;
    SetEvent(ov->hEvent);
}

// Hands the oldest queued report to the pending read, if both are there.
void deliver_report() {
    PendingRead &r = g_bus->pending;
    if (!r.ov || g_bus->reports.empty()) return;
    // Copied, because pop_front destroys the element the reference would point to.
    Bytes report = g_bus->reports.front();
    g_bus->reports.pop_front();
    // A report longer than the caller's buffer is cut to the buffer's size.
    DWORD n = std::min<DWORD>(DWORD(report.size()), r.size);
    std::memcpy(r.buffer, report.data(), n);
    complete(r.ov, 0, n);
    // r refers to the bus's own record, so this forgets the read there. Otherwise the next report
    // would be written into a buffer already handed back.
    r = PendingRead{};
}

// A report comes from the device: it completes the pending read, or waits
// for the next one.
void arrive(const Bytes &report) {
    g_bus->reports.push_back(report);
    deliver_report();
}

// The fakes ignore the class GUID: fake_class_devs and fake_enum offer the whole bus whichever one
// they are given.
void WINAPI fake_guid(GUID *guid) {
    *guid = GUID{0x4D1E55B2, 0xF16F, 0x11CF, {0x88, 0xCB, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
}
// The returned value is a mere token that no fake looks at; what counts is that fake_destroy_list
// is called once for each list.
HDEVINFO WINAPI fake_class_devs(const GUID *, PCSTR, HWND, DWORD) {
    ++g_bus->lists;
    return reinterpret_cast<HDEVINFO>(uintptr_t(0x42));
}
BOOL WINAPI fake_enum(HDEVINFO, PSP_DEVINFO_DATA, const GUID *, DWORD index,
                      PSP_DEVICE_INTERFACE_DATA data) {
    if (index >= g_bus->interfaces.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    // Carries the index over to fake_detail, which is given this structure but no index.
    data->Reserved = index;
    return TRUE;
}
// Follows SetupAPI's two steps: a call without a buffer fails with ERROR_INSUFFICIENT_BUFFER but
// reports the size, a second one with enough room gets the path.
BOOL WINAPI fake_detail(HDEVINFO, PSP_DEVICE_INTERFACE_DATA data,
                        PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size, PDWORD required,
                        PSP_DEVINFO_DATA) {
    const std::string &path = g_bus->interfaces.at(data->Reserved).path;
    // Counted from the start of DevicePath, plus the terminator: the 32 characters of kReader's
    // path need 4 + 32 + 1 = 37 bytes.
    DWORD need = DWORD(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (required) *required = need;
    if (!detail || size < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    return TRUE;
}
BOOL WINAPI fake_destroy_list(HDEVINFO) {
    --g_bus->lists;
    return TRUE;
}
BOOLEAN WINAPI fake_attributes(HANDLE h, PHIDD_ATTRIBUTES a) {
    a->VendorID = interface_of(h).vendor;
    a->ProductID = interface_of(h).product;
    a->VersionNumber = 0x0100;
    return TRUE;
}
BOOLEAN copy_string(const wchar_t *text, PVOID buffer, ULONG bytes) {
    if (!text) return FALSE;
    // The size arrives in bytes while wcsncpy counts wide characters, two bytes each on Windows:
    // 256 bytes hold 128 of them. The unused rest is filled with zeros.
    wcsncpy(static_cast<wchar_t *>(buffer), text, bytes / sizeof(wchar_t));
    return TRUE;
}
BOOLEAN WINAPI fake_serial(HANDLE h, PVOID buffer, ULONG bytes) {
    return copy_string(interface_of(h).serial, buffer, bytes);
}
BOOLEAN WINAPI fake_product(HANDLE h, PVOID buffer, ULONG bytes) {
    return copy_string(interface_of(h).name, buffer, bytes);
}
// The handle itself serves as the preparsed data, so fake_caps can find the interface again.
// Nothing is allocated, hence fake_free_preparsed has nothing to do.
BOOLEAN WINAPI fake_preparsed(HANDLE h, PHIDP_PREPARSED_DATA *data) {
    *data = reinterpret_cast<PHIDP_PREPARSED_DATA>(h);
    return TRUE;
}
NTSTATUS WINAPI fake_caps(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps) {
    const FakeInterface &i = interface_of(reinterpret_cast<HANDLE>(data));
    *caps = HIDP_CAPS{};
    caps->UsagePage = i.usage_page;
    caps->Usage = i.usage;
    caps->InputReportByteLength = i.input_length;
    caps->OutputReportByteLength = i.output_length;
    return HIDP_STATUS_SUCCESS;
}
BOOLEAN WINAPI fake_free_preparsed(PHIDP_PREPARSED_DATA) {
    return TRUE;
}
HANDLE WINAPI fake_create_file(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                               DWORD, HANDLE) {
    // Only an open that asks for access is refused. One with access 0, enough to query attributes,
    // still succeeds, so a device held by another program can be listed but not used.
    if (access != 0 && g_bus->refuse_open) {
        SetLastError(g_bus->refuse_open);
        return INVALID_HANDLE_VALUE;
    }
    for (size_t i = 0; i < g_bus->interfaces.size(); ++i)
        if (g_bus->interfaces[i].path == path) {
            ++g_bus->opened;
            return reinterpret_cast<HANDLE>(kHandleBase + i);
        }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}
// The write is complete before the call returns, yet it reports ERROR_IO_PENDING, so the caller
// has to collect the result through the event and fake_result.
BOOL WINAPI fake_write(HANDLE, LPCVOID data, DWORD size, LPDWORD, LPOVERLAPPED ov) {
    auto *bytes = static_cast<const uint8_t *>(data);
    g_bus->written.emplace_back(bytes, bytes + size);
    complete(ov, 0, size);
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}
BOOL WINAPI fake_read(HANDLE, LPVOID data, DWORD size, LPDWORD, LPOVERLAPPED ov) {
    ++g_bus->reads_started;
    // The read is recorded first, so that deliver_report can complete it at once from a report
    // that is already queued. Even then the answer is ERROR_IO_PENDING. There is room for one
    // pending read only.
    g_bus->pending = PendingRead{ov, static_cast<uint8_t *>(data), size};
    deliver_report();
    SetLastError(ERROR_IO_PENDING);
    return FALSE;
}
// Never waits, whatever the last argument says: it reports what complete() stored. Status 0 is
// success, kCancelled an aborted operation, and any other status a device that is gone.
BOOL WINAPI fake_result(HANDLE, LPOVERLAPPED ov, LPDWORD done, BOOL) {
    *done = DWORD(ov->InternalHigh);
    if (ov->Internal == 0) return TRUE;
    SetLastError(ov->Internal == ULONG_PTR(kCancelled) ? ERROR_OPERATION_ABORTED
                                                       : ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
}
// Completes the pending read as cancelled, which wakes a waiter, and forgets it, so that no later
// report is written into its buffer. Without a pending read only the counter changes.
BOOL WINAPI fake_cancel(HANDLE) {
    ++g_bus->cancels;
    if (g_bus->pending.ov) complete(g_bus->pending.ov, kCancelled, 0);
    g_bus->pending = PendingRead{};
    return TRUE;
}
BOOL WINAPI fake_close(HANDLE) {
    ++g_bus->closed;
    return TRUE;
}

// Filled by position, so the order must be that of PlatformCalls. The compiler would not notice
// fake_serial and fake_product swapped, nor fake_cancel and fake_close, as their types are the
// same. The wait is the real one, which is why complete() sets a real event.
constexpr kox::hid::PlatformCalls kFakeCalls{
    fake_guid,           fake_class_devs,  fake_enum,    fake_detail,    fake_destroy_list,
    fake_attributes,     fake_serial,      fake_product, fake_preparsed, fake_caps,
    fake_free_preparsed, fake_create_file, fake_write,   fake_read,      fake_result,
    WaitForSingleObject, fake_cancel,      fake_close,
};

constexpr USHORT kVendor = KOX_USB_VENDOR_ID;
// Product 1001 is the 03e9 in the path. Input and output lengths differ by one, so a mix-up of the
// two shows in the size of a written report. The name ends in a non-ASCII letter for the friendly
// name check.
const FakeInterface kReader{"\\\\?\\hid#vid_7a3c&pid_03e9#reader",
                            kVendor,
                            1001,
                            0xFF00,
                            1,
                            L"00012345",
                            L"KOX Reader \u00e9",
                            1024,
                            1023};
// The counterpart without numbered reports: its reports carry 0 in the id byte, and both
// directions have the same length.
const FakeInterface kSingleReport{"\\\\?\\hid#vid_7a3c&pid_9c41#single",
                                  kVendor,
                                  40001,
                                  0xFF00,
                                  1,
                                  L"00067890",
                                  L"Single",
                                  234,
                                  234};

class WindowsHid : public ::testing::Test {
  protected:
    void SetUp() override {
        g_bus = &bus;
        kox::hid::set_platform_calls(&kFakeCalls);
    }
    void TearDown() override {
        // The fakes are taken out before g_bus becomes null, and the WindowsHidSystem tests below
        // need the real calls back.
        kox::hid::set_platform_calls(nullptr);
        EXPECT_EQ(bus.opened, bus.closed) << "a handle was not closed";
        EXPECT_EQ(bus.lists, 0) << "an interface list was not destroyed";
        g_bus = nullptr;
    }
    // An opened transport for the only reader on the bus.
    kox_protocol *open_reader() {
        // Serial number 0 asks for no particular reader: the tests open both 12345 and 67890 with
        // it.
        kox_protocol *p = kox_create_usb_hid(0);
        EXPECT_EQ(kox_open(p), KOX_OK);
        return p;
    }
    // Returns void because ASSERT_EQ requires it; a failure here ends this helper, not the test
    // that called it.
    static void send(kox_protocol *p, const Bytes &frame) {
        kox_frame_write_start(&p->send_frm);
        kox_frame_write(&p->send_frm, frame.data(), uint32_t(frame.size()));
        ASSERT_EQ(kox_send_frame(p), KOX_OK);
    }
    static Bytes received(kox_protocol *p) {
        return Bytes(p->recv_frm.data, p->recv_frm.data + p->recv_frm.len);
    }
    // An input report of the numbered reader: id 2 (60 payload bytes), padded
    // to the input report length as Windows hands it out.
    static Bytes numbered_report(const Bytes &payload, size_t input_length = 1024) {
        // Id, then the payload length in two bytes, low one first: payload 01 02 gives 02 02 00 01
        // 02 and zeros after it. The high byte is fixed at 0, so a payload must stay below 256
        // bytes.
        Bytes r{2, uint8_t(payload.size()), 0};
        r.insert(r.end(), payload.begin(), payload.end());
        r.resize(input_length, 0);
        return r;
    }
    FakeBus bus;
};

TEST_F(WindowsHid, EnumerationKeepsTheReadersInterfaceAndClosesWhatItAsked) {
    // One interface to keep and one for each reason to drop it: a usage page that is not
    // vendor-defined, another vendor, and a serial number of 0.
    bus.interfaces = {
        kReader,
        {"\\\\?\\hid#vid_7a3c&pid_03e9&mi_01#keys", kVendor, 1001, 0x0001, 6, L"00012345", L"Keys",
         9, 2},
        {"\\\\?\\hid#vid_046d&pid_c077#mouse", 0x046D, 0xC077, 1, 2, nullptr, L"Mouse", 5, 0},
        {"\\\\?\\hid#vid_7a3c&pid_03ea#noserial", kVendor, 1002, 0xFF00, 1, L"0", L"R", 64, 64},
    };
    kox::hid::DeviceInfo *list = kox::hid::enumerate(kVendor);
    int of_vendor = 0;
    for (kox::hid::DeviceInfo *d = list; d; d = d->next) ++of_vendor;
    EXPECT_EQ(of_vendor, 3) << "every interface of the vendor, the mouse not";
    kox::hid::free_enumeration(list);

    kox_ioiter *it = kox_ioiter_create();
    ASSERT_NE(it, nullptr);
    kox_protocol *io = nullptr;
    ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
    ASSERT_NE(io, nullptr);
    const char *name = nullptr;
    ASSERT_EQ(kox_get_friendly_name(io, &name), KOX_OK);
    EXPECT_STREQ(name, "KOX Reader ?");
    kox_usb_hid_info info{};
    ASSERT_EQ(kox_get_usb_hid_info(io, &info), KOX_OK);
    EXPECT_EQ(info.serial_number, 12345);
    EXPECT_EQ(info.product_id, 1001);
    EXPECT_STREQ(info.path, kReader.path.c_str());
    kox_destroy(io);
    // The end of the list is KOX_OK with a null transport, not an error code.
    ASSERT_EQ(kox_ioiter_next(it, &io), KOX_OK);
    EXPECT_EQ(io, nullptr) << "only the reader's vendor-defined interface with a serial number";
    kox_ioiter_destroy(&it);
}

TEST_F(WindowsHid, ReportsGoOutPaddedToTheOutputLengthAndComeBackAsTheFrame) {
    bus.interfaces = {kReader};
    kox_protocol *p = open_reader();
    send(p, {0x0C, 0x00, 0x04, 0x00});
    ASSERT_EQ(bus.written.size(), 1u);
    Bytes expected(1023, 0);
    const Bytes head{1, 4, 0, 0x0C, 0x00, 0x04, 0x00};
    std::copy(head.begin(), head.end(), expected.begin());
    EXPECT_EQ(bus.written[0], expected) << "report 1, length 4 little-endian, zeros to 1023";

    arrive(numbered_report({0x0C, 0x00, 0x04, 0x00, 0x00}));
    ASSERT_EQ(kox_recv_any_frame(p, 500), KOX_OK);
    // The length field of 5 separates the frame from the 1016 bytes of padding behind it.
    EXPECT_EQ(received(p), (Bytes{0x0C, 0x00, 0x04, 0x00, 0x00}));
    kox_destroy(p);
}

TEST_F(WindowsHid, ReaderWithoutNumberedReportsHasTheIdByteDroppedOnReading) {
    bus.interfaces = {kSingleReport};
    kox_protocol *p = open_reader();
    send(p, {0x0C, 0x00, 0x04, 0x00});
    ASSERT_EQ(bus.written.size(), 1u);
    EXPECT_EQ(bus.written[0].size(), 234u);
    EXPECT_EQ(Bytes(bus.written[0].begin(), bus.written[0].begin() + 4), (Bytes{0, 4, 0, 0x0C}));
    // The id byte has to go before the length is read: taken from the first two bytes, 00 03, the
    // length would be 768 instead of 3.
    Bytes report{0, 3, 0, 0xAA, 0xBB, 0xCC};
    report.resize(234, 0);
    arrive(report);
    ASSERT_EQ(kox_recv_any_frame(p, 500), KOX_OK);
    EXPECT_EQ(received(p), (Bytes{0xAA, 0xBB, 0xCC}));
    kox_destroy(p);
}

TEST_F(WindowsHid, ATimedOutReadStaysPendingAndDeliversTheReportThatComesLater) {
    bus.interfaces = {kReader};
    kox_protocol *p = open_reader();
    // Nothing has arrived, so the call uses up its 30 ms. Dropping the read at that point could
    // lose a report that comes just afterwards.
    EXPECT_EQ(kox_recv_any_frame(p, 30), KOX_ERR_TIMEOUT);
    EXPECT_EQ(p->recv_time, 30u);
    ASSERT_NE(bus.pending.ov, nullptr) << "the read is still waiting for its report";
    arrive(numbered_report({0x01, 0x02}));
    ASSERT_EQ(kox_recv_any_frame(p, 500), KOX_OK);
    EXPECT_EQ(received(p), (Bytes{0x01, 0x02}));
    EXPECT_EQ(bus.reads_started, 1) << "one read served both calls";
    kox_destroy(p);
}

TEST_F(WindowsHid, ClosingCancelsThePendingReadAndUnpluggingFailsIt) {
    bus.interfaces = {kReader};
    kox_protocol *p = open_reader();
    // Leaves a read pending, so that the close has something to cancel.
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_TIMEOUT);
    EXPECT_EQ(kox_close(p), KOX_OK);
    EXPECT_EQ(bus.cancels, 1);
    EXPECT_EQ(bus.opened, bus.closed);

    ASSERT_EQ(kox_open(p), KOX_OK);
    EXPECT_EQ(kox_recv_any_frame(p, 10), KOX_ERR_TIMEOUT);
    // A failure status other than kCancelled reaches the binding as ERROR_DEVICE_NOT_CONNECTED,
    // which must come out as a read error at once rather than as another timeout.
    complete(bus.pending.ov, NTSTATUS(0xC000009DL), 0); // the device is gone
    bus.pending = PendingRead{};
    EXPECT_EQ(kox_recv_any_frame(p, 100), KOX_ERR_READ_IO);
    kox_destroy(p);
}

TEST_F(WindowsHid, AnInterfaceThatCannotBeOpenedSaysWhy) {
    bus.interfaces = {kReader};
    bus.refuse_open = ERROR_ACCESS_DENIED; // another program holds it
    kox_protocol *p = kox_create_usb_hid(0);
    // The reader is still found, since queries are not refused, so the error is a failed open and
    // not KOX_ERR_NO_DEVICE_FOUND.
    EXPECT_EQ(kox_open(p), KOX_ERR_OPEN_IO);
    kox_io_error e{};
    ASSERT_EQ(kox_get_io_error(p, &e), KOX_OK);
    // The Windows error code is expected as its errno counterpart.
    EXPECT_EQ(e.os_error, EACCES);
    EXPECT_STREQ(e.device, kReader.path.c_str());
    kox_destroy(p);
}

// The real SetupAPI and hid.dll of wine: its virtual devices are no readers.
TEST(WindowsHidSystem, WineListsNoReader) {
    if (!kox_test::under_wine()) GTEST_SKIP() << "a real machine may have a reader attached";
    kox_ioiter *it = kox_ioiter_create();
    ASSERT_NE(it, nullptr);
    // Starts as a non-null value to prove that the iterator itself writes the null.
    kox_protocol *io = reinterpret_cast<kox_protocol *>(1);
    EXPECT_EQ(kox_ioiter_next(it, &io), KOX_OK);
    EXPECT_EQ(io, nullptr);
    kox_ioiter_destroy(&it);
    kox_protocol *p = kox_create_usb_hid(0);
    EXPECT_EQ(kox_open(p), KOX_ERR_NO_DEVICE_FOUND);
    kox_destroy(p);
}

TEST(WindowsHidSystem, ExchangeWithARealReader) {
    KOX_REAL_WINDOWS_ONLY("a reader attached over USB");
    kox_protocol *stack = kox_create();
    ASSERT_EQ(kox_set_io(stack, kox_create_usb_hid(0)), KOX_OK);
    // Any failure to open counts as no reader and skips the test; only the exchange itself can
    // fail it.
    if (kox_open(stack) != KOX_OK) {
        kox_destroy(stack);
        GTEST_SKIP() << "no reader attached";
    }
    uint8_t info[128];
    EXPECT_EQ(kox_exec_Sys_GetInfo(stack, info), KOX_OK);
    kox_destroy(stack);
}

} // namespace
