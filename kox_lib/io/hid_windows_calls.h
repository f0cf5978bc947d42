// The Windows calls of the HID binding, as one replaceable table: the tests
// put a fake device behind them (a reader cannot be attached under wine).
#pragma once

#include <windows.h>

#include <setupapi.h>
// mingw-w64's hid.dll headers declare no C linkage of their own.
extern "C" {
#include <hidsdi.h> // before hidpi.h: it declares USAGE
#include <hidpi.h>
}

namespace kox::hid {

struct PlatformCalls {
    // Enumeration of the HID interfaces (SetupAPI, hid.dll).
    void(WINAPI *get_hid_guid)(GUID *guid);
    HDEVINFO(WINAPI *get_class_devs)(const GUID *guid, PCSTR enumerator, HWND parent, DWORD flags);
    BOOL(WINAPI *enum_interfaces)(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID *guid,
                                  DWORD index, PSP_DEVICE_INTERFACE_DATA data);
    BOOL(WINAPI *interface_detail)(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                   PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                   PDWORD required, PSP_DEVINFO_DATA info);
    BOOL(WINAPI *destroy_list)(HDEVINFO set);
    // One interface (hid.dll).
    BOOLEAN(WINAPI *get_attributes)(HANDLE device, PHIDD_ATTRIBUTES attributes);
    BOOLEAN(WINAPI *get_serial)(HANDLE device, PVOID buffer, ULONG bytes);
    BOOLEAN(WINAPI *get_product)(HANDLE device, PVOID buffer, ULONG bytes);
    BOOLEAN(WINAPI *get_preparsed)(HANDLE device, PHIDP_PREPARSED_DATA *data);
    NTSTATUS(WINAPI *get_caps)(PHIDP_PREPARSED_DATA data, PHIDP_CAPS caps);
    BOOLEAN(WINAPI *free_preparsed)(PHIDP_PREPARSED_DATA data);
    // Handles, overlapped I/O and its waits (kernel32).
    HANDLE(WINAPI *create_file)(LPCSTR path, DWORD access, DWORD share,
                                LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                HANDLE template_file);
    BOOL(WINAPI *write_file)(HANDLE h, LPCVOID data, DWORD size, LPDWORD done, LPOVERLAPPED ov);
    BOOL(WINAPI *read_file)(HANDLE h, LPVOID data, DWORD size, LPDWORD done, LPOVERLAPPED ov);
    BOOL(WINAPI *overlapped_result)(HANDLE h, LPOVERLAPPED ov, LPDWORD done, BOOL wait);
    DWORD(WINAPI *wait)(HANDLE event, DWORD ms);
    BOOL(WINAPI *cancel_io)(HANDLE h);
    BOOL(WINAPI *close_handle)(HANDLE h);
};

// The calls in use; the system's unless a test replaced them.
const PlatformCalls &platform_calls();
// Replaces the calls (null: the system's again). For tests only.
void set_platform_calls(const PlatformCalls *calls);

} // namespace kox::hid
