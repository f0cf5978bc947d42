// The virtual USB reader of kox-sim: serves one reader on a Unix socket (see
// usb_socket.h) to programs started with the preloadable hidapi stand-in.
#pragma once

#include "reports.h"

#include <string>

namespace hidsim {

struct UsbReaderOptions {
    int64_t serial_number = 0;
    unsigned short product_id = 1000; // 40000..40999: a single-report reader
    std::wstring product = L"kox virtual reader";
    std::wstring manufacturer = L"kox";
    std::string socket_dir; // empty: wire::socket_dir()
};

// Serves until SIGINT or SIGTERM, then removes the socket. Returns the exit
// status: 0 after an orderly end, 1 when the socket cannot be set up (the
// reason is printed on stderr).
// Frames go to `reader` as they arrive; what it sends goes to the host that
// wrote last.
int run_usb_reader(const UsbReaderOptions &options, ReaderEndpoint &reader);

// The path of the preloadable library, for the hint printed at start.
const char *preload_library_path();

} // namespace hidsim
