// The HID service on Windows: interfaces found through SetupAPI and asked
// through hid.dll, reports exchanged with overlapped I/O on the interface's
// handle so that a read can wait with a timeout and be cancelled. Every
// platform call goes through the table of hid_windows_calls.h.
#include "io/hid_windows.h"

#include "core/alloc.h"
#include "io/hid_windows_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <new>

namespace kox::hid {

// One open interface with at most one read and one write under way. Windows keeps using the
// OVERLAPPED records and both buffers until an operation ends, so they live here and not on a
// caller's stack, and must not be freed or reused before that. `read_pending` carries an
// unfinished read from one read_timeout() call to the next, and tells close() that there is
// something to cancel.
struct Device {
    HANDLE handle;
    HANDLE read_event, write_event;
    OVERLAPPED read_ov, write_ov;
    bool read_pending;                 // a read was started and has not been collected
    DWORD input_length, output_length; // report lengths with the report id byte
    uint8_t *read_buffer;
    uint8_t *write_buffer;
};

namespace {

// A write that is not taken within this time is given up.
constexpr DWORD kWriteTimeoutMs = 1000;
// USB string descriptors hold at most 126 characters.
constexpr size_t kStringUnits = 128;
// Upper bound, in bytes, on the detail size interface_path() accepts from the system before
// allocating it.
constexpr DWORD kLongestDetail = 4096;

// Set when the DLL loads: imported functions have no address before.
const PlatformCalls kSystemCalls{
    HidD_GetHidGuid,
    SetupDiGetClassDevsA,
    SetupDiEnumDeviceInterfaces,
    SetupDiGetDeviceInterfaceDetailA,
    SetupDiDestroyDeviceInfoList,
    HidD_GetAttributes,
    HidD_GetSerialNumberString,
    HidD_GetProductString,
    HidD_GetPreparsedData,
    HidP_GetCaps,
    HidD_FreePreparsedData,
    CreateFileA,
    WriteFile,
    ReadFile,
    GetOverlappedResult,
    WaitForSingleObject,
    CancelIo,
    CloseHandle,
};
const PlatformCalls *g_calls = &kSystemCalls;

// Looks the table up at each call, so a switch by set_platform_calls() takes effect from the next
// platform call.
const PlatformCalls &calls() {
    return *g_calls;
}

// Callers of open_path() learn the reason from errno, as with hidapi on Linux, so the Windows
// codes are folded into four values; a code not listed becomes EIO.
int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEVICE_NOT_CONNECTED:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    default:
        return EIO;
    }
}

char *copy_path(const char *path) {
    size_t n = std::strlen(path) + 1;
    auto *copy = static_cast<char *>(mem_alloc(n));
    if (copy) std::memcpy(copy, path, n);
    return copy;
}

// The string hid.dll answers with, copied; null when there is none.
wchar_t *read_string(HANDLE h, BOOLEAN(WINAPI *get)(HANDLE, PVOID, ULONG)) {
    wchar_t text[kStringUnits] = {};
    // The size passed is one character short of the array, so the last element stays zero and the
    // text is terminated even when the device fills the rest.
    if (!get(h, text, sizeof text - sizeof text[0])) return nullptr;
    size_t n = wcsnlen(text, kStringUnits - 1) + 1;
    auto *copy = static_cast<wchar_t *>(mem_alloc(n * sizeof(wchar_t)));
    if (copy) std::memcpy(copy, text, n * sizeof(wchar_t));
    return copy;
}

// The preparsed data belongs to hid.dll and is released whether or not the capabilities could be
// read.
bool read_caps(HANDLE h, HIDP_CAPS *caps) {
    PHIDP_PREPARSED_DATA data = nullptr;
    if (!calls().get_preparsed(h, &data)) return false;
    bool ok = calls().get_caps(data, caps) == HIDP_STATUS_SUCCESS;
    calls().free_preparsed(data);
    return ok;
}

void free_info(DeviceInfo *info) {
    mem_free(info->path);
    mem_free(info->serial_number);
    mem_free(info->product_string);
    mem_free(info);
}

// The record of the interface at `path` when it belongs to `vendor_id`;
// null otherwise or when it cannot be asked (another program may hold it).
DeviceInfo *describe(const char *path, unsigned short vendor_id) {
    // Opening with access 0 is enough to ask for attributes and strings, and can succeed on an
    // interface that another program has open for reading and writing.
    HANDLE h = calls().create_file(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    DeviceInfo *info = nullptr;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    // The record comes zeroed, so `next` is null for the list and the usages stay 0 when the
    // capabilities cannot be read.
    if (calls().get_attributes(h, &attributes) && attributes.VendorID == vendor_id)
        info = static_cast<DeviceInfo *>(mem_calloc(sizeof(DeviceInfo)));
    if (info) {
        info->vendor_id = attributes.VendorID;
        info->product_id = attributes.ProductID;
        info->path = copy_path(path);
        info->serial_number = read_string(h, calls().get_serial);
        info->product_string = read_string(h, calls().get_product);
        HIDP_CAPS caps{};
        if (read_caps(h, &caps)) {
            info->usage_page = caps.UsagePage;
            info->usage = caps.Usage;
        }
        // Missing strings leave null fields in a usable record, but without a path the device
        // could not be opened, so the record is dropped.
        if (!info->path) {
            free_info(info);
            info = nullptr;
        }
    }
    calls().close_handle(h);
    return info;
}

// The device path of interface `index` of `set` into `detail`; false at the
// end of the list or when the path cannot be had.
bool interface_path(HDEVINFO set, const GUID &guid, DWORD index, bool *end,
                    SP_DEVICE_INTERFACE_DETAIL_DATA_A **detail) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    *detail = nullptr;
    *end = !calls().enum_interfaces(set, nullptr, &guid, index, &data);
    // `*end` separates the two kinds of false: here the list is over, while a false further down
    // concerns this interface only and enumerate() goes on with the next index.
    if (*end) return false;
    DWORD need = 0;
    // The first call has no buffer and is expected to fail; it only fills in `need`. The second
    // call fetches the path into a block of that size.
    calls().interface_detail(set, &data, nullptr, 0, &need, nullptr);
    if (need < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || need > kLongestDetail) return false;
    *detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A *>(mem_calloc(need));
    if (!*detail) return false;
    (*detail)->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    // This can fail with `*detail` already allocated, so the caller frees it whatever the result.
    return calls().interface_detail(set, &data, *detail, need, nullptr, nullptr);
}

// Takes a partly built Device too: mem_calloc leaves null what open_path() did not reach. No read
// or write may be outstanding, as the buffers go before the handle is closed.
void release(Device *d) {
    if (d->read_event) CloseHandle(d->read_event);
    if (d->write_event) CloseHandle(d->write_event);
    mem_free(d->read_buffer);
    mem_free(d->write_buffer);
    if (d->handle != INVALID_HANDLE_VALUE) calls().close_handle(d->handle);
    mem_free(d);
}

// Copies a completed input report to the caller as Linux delivers it.
int deliver(const Device *d, DWORD got, unsigned char *data, size_t length) {
    // With 65 bytes received and a first byte of 0, the caller gets the 64 bytes after it. A
    // nonzero report id is kept as the first byte. What exceeds `length` is dropped.
    const uint8_t *from = d->read_buffer;
    if (got > 0 && from[0] == 0) { // no numbered reports: drop the id byte
        ++from;
        --got;
    }
    size_t n = std::min<size_t>(got, length);
    std::memcpy(data, from, n);
    return int(n);
}

} // namespace

const PlatformCalls &platform_calls() {
    return calls();
}

// Null restores the system table. A Device does not remember the table it was opened with, so its
// handle is afterwards used and closed through the new one.
void set_platform_calls(const PlatformCalls *table) {
    g_calls = table ? table : &kSystemCalls;
}

DeviceInfo *enumerate(unsigned short vendor_id) {
    GUID guid{};
    calls().get_hid_guid(&guid);
    HDEVINFO set =
        calls().get_class_devs(&guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return nullptr;
    DeviceInfo *first = nullptr;
    DeviceInfo **tail = &first;
    for (DWORD index = 0;; ++index) {
        bool end = false;
        SP_DEVICE_INTERFACE_DETAIL_DATA_A *detail = nullptr;
        bool found = interface_path(set, guid, index, &end, &detail);
        // `tail` points at the link to fill next. When describe() answers null, that null is
        // stored in the link, which keeps the list terminated, and `tail` stays where it is for
        // the next match.
        if (found && (*tail = describe(detail->DevicePath, vendor_id))) tail = &(*tail)->next;
        mem_free(detail);
        if (end) break;
    }
    calls().destroy_list(set);
    return first;
}

void free_enumeration(DeviceInfo *list) {
    while (list) {
        DeviceInfo *next = list->next;
        free_info(list);
        // `next` was read beforehand because free_info() releases the record holding it.
        list = next;
    }
}

Device *open_path(const char *path) {
    auto *d = static_cast<Device *>(mem_calloc(sizeof(Device)));
    if (!d) {
        errno = ENOMEM;
        return nullptr;
    }
    d->handle =
        calls().create_file(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (d->handle == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        release(d);
        return nullptr;
    }
    HIDP_CAPS caps{};
    // The reason is EIO while the capabilities are in doubt, including a device without input or
    // output reports. Once they are known, only buffers and events can fail, so it becomes ENOMEM.
    int reason = EIO;
    if (read_caps(d->handle, &caps) && caps.InputReportByteLength && caps.OutputReportByteLength) {
        d->input_length = caps.InputReportByteLength;
        d->output_length = caps.OutputReportByteLength;
        d->read_buffer = static_cast<uint8_t *>(mem_alloc(d->input_length));
        d->write_buffer = static_cast<uint8_t *>(mem_alloc(d->output_length));
        // Manual-reset events: they stay signalled after a wait, and the next ReadFile or
        // WriteFile on them resets them.
        d->read_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        d->write_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        reason = ENOMEM;
    }
    if (!d->read_buffer || !d->write_buffer || !d->read_event || !d->write_event) {
        release(d);
        errno = reason;
        return nullptr;
    }
    return d;
}

int write(Device *d, const unsigned char *data, size_t length) {
    if (length == 0 || length > d->output_length) return -1;
    std::memcpy(d->write_buffer, data, length);
    // Windows expects an output report of full length, so the rest is zeroed. With an output
    // length of 65, a `length` of 11 gets 54 zero bytes, `done` must come to 65, and the caller is
    // told 11.
    std::memset(d->write_buffer + length, 0, d->output_length - length);
    d->write_ov = OVERLAPPED{};
    d->write_ov.hEvent = d->write_event;
    DWORD done = 0;
    if (!calls().write_file(d->handle, d->write_buffer, d->output_length, &done, &d->write_ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return -1;
        if (calls().wait(d->write_event, kWriteTimeoutMs) != WAIT_OBJECT_0) {
            calls().cancel_io(d->handle);
            // CancelIo only requests the end. Waiting for it with TRUE keeps the next write from
            // reusing `write_ov` and the buffer while the driver still holds them.
            calls().overlapped_result(d->handle, &d->write_ov, &done, TRUE);
            return -1;
        }
        if (!calls().overlapped_result(d->handle, &d->write_ov, &done, FALSE)) return -1;
    }
    return done == d->output_length ? int(length) : -1;
}

int read_timeout(Device *d, unsigned char *data, size_t length, int ms) {
    DWORD got = 0;
    // A read left over from a call that timed out is waited for again instead of starting a second
    // one, so a report that arrives between two calls is handed to the later one. `ms` of 0 just
    // polls, and a negative value waits without limit.
    if (!d->read_pending) {
        d->read_ov = OVERLAPPED{};
        d->read_ov.hEvent = d->read_event;
        if (calls().read_file(d->handle, d->read_buffer, d->input_length, &got, &d->read_ov))
            return deliver(d, got, data, length);
        if (GetLastError() != ERROR_IO_PENDING) return -1;
        d->read_pending = true;
    }
    DWORD waited = calls().wait(d->read_event, ms < 0 ? INFINITE : DWORD(ms));
    if (waited == WAIT_TIMEOUT) return 0; // still pending: the next call goes on waiting
    if (waited != WAIT_OBJECT_0) return -1;
    // Cleared before the result is fetched: the operation has ended even if it failed, and the
    // next call must start a new read.
    d->read_pending = false;
    if (!calls().overlapped_result(d->handle, &d->read_ov, &got, FALSE)) return -1;
    return deliver(d, got, data, length);
}

void close(Device *d) {
    if (!d) return;
    if (d->read_pending) {
        DWORD got = 0;
        calls().cancel_io(d->handle);
        // Blocks until the cancelled read has really ended, because release() then frees the
        // buffer and the OVERLAPPED record it writes to.
        calls().overlapped_result(d->handle, &d->read_ov, &got, TRUE);
    }
    release(d);
}

} // namespace kox::hid
