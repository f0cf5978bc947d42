// The monitor's file calls on Windows. The descriptor wraps the handle of
// host::open_private_file; writes go to the handle at the end of the file,
// one WriteFile per batch of whole lines, in binary, so that a log has the
// same bytes on every platform.
#include "monitor/log_os.h"

#include <windows.h>

#include <io.h>

namespace kox::monitor::os {
namespace {

HANDLE handle_of(int fd) {
    // The runtime hands the handle out as an integer.
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}

} // namespace

uint64_t file_size(int fd) {
    LARGE_INTEGER size{};
    HANDLE h = handle_of(fd);
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return UINT64_MAX;
    return uint64_t(size.QuadPart);
}

void close_file(int fd) {
    _close(fd);
}

// Windows has no per-process file size limit.
uint64_t room_below_size_limit(uint64_t) {
    return UINT64_MAX;
}

// Space is taken as the file grows; a full disk refuses the write.
Reservation reserve(int, uint64_t, uint64_t) {
    return Reservation::NotSupported;
}

int64_t write_once(int fd, std::span<const char> bytes) {
    HANDLE h = handle_of(fd);
    // Both offsets all ones: the write goes to the end of the file.
    OVERLAPPED at_end{};
    at_end.Offset = 0xFFFFFFFF;
    at_end.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    DWORD n = bytes.size() > 0x7FFFFFFF ? 0x7FFFFFFF : DWORD(bytes.size());
    if (h == INVALID_HANDLE_VALUE || !WriteFile(h, bytes.data(), n, &written, &at_end)) return -1;
    return int64_t(written);
}

void take_back(int fd, size_t written) {
    HANDLE h = handle_of(fd);
    LARGE_INTEGER size{};
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size) || uint64_t(size.QuadPart) < written)
        return;
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = size.QuadPart - LONGLONG(written);
    (void)SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end);
}

bool local_time(int64_t seconds, tm *out) {
    time_t t = time_t(seconds);
    return localtime_s(out, &t) == 0;
}

int32_t standard_zone_west() {
    TIME_ZONE_INFORMATION zone{};
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID) return 0;
    return int32_t((zone.Bias + zone.StandardBias) * 60);
}

} // namespace kox::monitor::os
