// RS232 transport internals, shared with its tests.
#pragma once

#include "core/owned_text.h"
#include "core/protocol.h"
#include "io/io_error.h"
#include "io/resync.h"
#include "io/serial_line.h"
#include "io/transport.h"
#include "kox_rs232.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace kox::rs232 {

// Bytes read from the port at a time; what a read brings beyond the frame
// being received waits here for the next one.
constexpr uint32_t kRxBufferSize = 1024;

// The transport record (made with layer_new<Rs232>, released by its ~Rs232).
struct Rs232 {
    kox_protocol proto;
    OwnedText port_path; // device path on this host
    uint32_t baud_rate;
    char parity;
    serial::Port port = serial::kNoPort; // kNoPort while closed
    uint32_t interbyte_timeout = KOX_RS232_DEFAULT_INTERBYTE_TIMEOUT;
    io::OsError os_error;      // why the last open failed
    io::Traffic traffic;       // what resynchronising the line needs to know
    uint32_t rx_start, rx_end; // the bytes rx[rx_start, rx_end) were read, not yet taken
    std::array<uint8_t, kRxBufferSize> rx;
};

// Bytes the flush reads at a time.
constexpr uint32_t kFlushBlock = 16;
// Longest time a write may take per byte, in ms.
constexpr uint32_t kWriteMsPerByte = 10;
// A send or receive may take this many times the line time of its bytes at
// the configured rate, plus one inter-byte timeout, beyond its timeout.
constexpr uint32_t kLineTimeFactor = 2;

// The serial transport as it describes itself (io/transport.h).
inline constexpr io::TransportKind kTransport = io::describe_transport<Rs232>("RS232");

// The RS232 record of `p`, or of the object at layer 1 of composite `p`;
// nullptr for any other object (applications' records are never taken for
// one).
inline Rs232 *rs232_of_stack(kox_protocol *p) {
    return io::transport_record<Rs232>(p);
}

// Test seam: called with the byte count of every read the flush makes.
void set_flush_observer(void (*observer)(long count));

} // namespace kox::rs232
