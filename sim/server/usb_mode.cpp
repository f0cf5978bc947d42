// kox-sim --usb SERIAL: serves the simulated reader as a virtual USB reader
// (see sim/hidsim/usb_socket.h) instead of on a pseudo-terminal.
#include "server/modes.h"
#include "usb_server.h"
#include "usb_socket.h"

namespace kox::sim {

// Reads back the strings the option handlers left in setup.extra. The serial number is parsed
// again without a check because serial_option stores it, and selects this mode, only after the
// same parse succeeded.
int run_usb_mode(SimSetup &setup) {
    hidsim::UsbReaderOptions o;
    uint64_t n = 0;
    parse_number(setup.extra["usb"], INT64_MAX, n);
    o.serial_number = int64_t(n);
    // Asks count first because operator[] would insert an empty entry. If the option was not
    // given, product_id keeps its default.
    if (setup.extra.count("usb-product-id") &&
        parse_number(setup.extra["usb-product-id"], 0xFFFF, n))
        o.product_id = static_cast<unsigned short>(n);
    if (setup.extra.count("usb-product"))
        o.product = hidsim::wire::from_utf8(setup.extra["usb-product"]);

    // The reader is configured before the endpoint is built on it, and being declared first it is
    // also destroyed last.
    Reader reader;
    setup.configure(reader);
    if (setup.verbose) trace_to_stderr(reader);
    auto endpoint = hidsim::model_endpoint(reader);
    return hidsim::run_usb_reader(o, *endpoint);
}

} // namespace kox::sim
