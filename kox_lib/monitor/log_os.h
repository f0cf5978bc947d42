// What the monitor asks of the host for its log files and its clock texts,
// one file per platform (log_os_<platform>.cpp). A log file is a C library
// descriptor opened for appending by host::open_private_file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <span>

namespace kox::monitor::os {

// The file's size; UINT64_MAX when it cannot be read.
uint64_t file_size(int fd);
void close_file(int fd);

// Bytes that may still be appended to a file of `size` bytes before the
// process's file size limit (UINT64_MAX: no limit); writing past it would
// end the process.
uint64_t room_below_size_limit(uint64_t size);

enum class Reservation { Made, NoSpace, NotSupported };
// Takes disk space for the bytes [at, at + len) without changing the size.
Reservation reserve(int fd, uint64_t at, uint64_t len);

// One write of `bytes` at the end (retried when a signal cut it off): the
// count written, or -1.
int64_t write_once(int fd, std::span<const char> bytes);
// A write cut short: its bytes are taken back when nothing was appended
// behind them, so the file still ends with a whole line.
void take_back(int fd, size_t written);

// The local time of `seconds` since 1970; false when there is none.
bool local_time(int64_t seconds, tm *out);
// Seconds the zone's standard time is behind UTC (west positive).
int32_t standard_zone_west();

} // namespace kox::monitor::os
