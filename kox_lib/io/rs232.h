// RS232 transport internals, shared with its tests.
#pragma once

#include "io/io_error.h"
#include "kox_rs232.h"

#include <cstddef>
#include <cstdint>

namespace kox::rs232 {

struct Rs232 {
    kox_protocol proto;
    char *port_path; // device path on this host, owned
    uint32_t baud_rate;
    char parity;
    int port; // file descriptor; -1 while closed
    uint32_t interbyte_timeout;
    io::OsError os_error; // why the last open failed
};

// Bytes the flush reads at a time.
constexpr uint32_t kFlushBlock = 16;
// Longest time a write may take per byte, in ms.
constexpr uint32_t kWriteMsPerByte = 10;

// The device path for a port name (see kox_rs232.h), allocated with
// mem_alloc; nullptr when memory is short.
char *device_path_of(const char *name);

// Test seam: called with the byte count of every read the flush makes.
void set_flush_observer(void (*observer)(long count));

} // namespace kox::rs232
