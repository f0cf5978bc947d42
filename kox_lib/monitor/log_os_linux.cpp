#include "monitor/log_os.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kox::monitor::os {

uint64_t file_size(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? uint64_t(st.st_size) : UINT64_MAX;
}

void close_file(int fd) {
    close(fd);
}

uint64_t room_below_size_limit(uint64_t size) {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur > size ? limit.rlim_cur - size : 0;
}

Reservation reserve(int fd, uint64_t at, uint64_t len) {
    if (fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(at), off_t(len)) == 0) return Reservation::Made;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return Reservation::NoSpace;
    return Reservation::NotSupported;
}

int64_t write_once(int fd, std::span<const char> bytes) {
    ssize_t w;
    do {
        w = write(fd, bytes.data(), bytes.size());
    } while (w < 0 && errno == EINTR);
    return w;
}

void take_back(int fd, size_t written) {
    off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat st {};
    if (end >= off_t(written) && fstat(fd, &st) == 0 && st.st_size == end)
        (void)ftruncate(fd, end - off_t(written));
}

bool local_time(int64_t seconds, tm *out) {
    time_t t = time_t(seconds);
    return localtime_r(&t, out) != nullptr;
}

int32_t standard_zone_west() {
    // Now or half a year away the zone keeps its standard time.
    constexpr time_t kHalfYear = 182 * 86400;
    time_t now = time(nullptr);
    tm local{};
    const time_t probes[] = {now, now + kHalfYear};
    for (time_t probe : probes)
        if (localtime_r(&probe, &local) && local.tm_isdst <= 0) return int32_t(-local.tm_gmtoff);
    return int32_t(-local.tm_gmtoff);
}

} // namespace kox::monitor::os
