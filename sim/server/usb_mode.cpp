// kox-sim --usb SERIAL: serves the simulated reader as a virtual USB reader
// (see sim/hidsim/usb_socket.h) instead of on a pseudo-terminal.
#include "server/options.h"
#include "usb_server.h"
#include "usb_socket.h"

namespace kox::sim {
namespace {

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

// The INT64_MAX limit keeps the later cast to int64_t from turning negative; 0 parses as a number
// and is refused separately.
bool serial_option(const std::string &arg, SimSetup &s, std::string &error) {
    uint64_t n = 0;
    if (!parse_number(arg, INT64_MAX, n) || n == 0) {
        error = "the serial number is a decimal number above 0";
        return false;
    }
    s.mode = "usb";
    s.extra["usb"] = arg;
    return true;
}

bool product_id_option(const std::string &arg, SimSetup &s, std::string &error) {
    uint64_t n = 0;
    if (!parse_number(arg, 0xFFFF, n)) {
        error = "the product id is a number up to 65535";
        return false;
    }
    s.extra["usb-product-id"] = arg;
    return true;
}

// The initialiser makes the registration call during static initialisation; the constant exists
// only to trigger it.
const bool registered = register_extension([](OptionTable &options, ModeTable &modes) {
    options.add("--usb", "SERIAL",
                "serve a virtual USB reader with this serial number instead of a pseudo-terminal "
                "(programs find it with LD_PRELOAD=libkox_hidsim_preload.so)",
                serial_option);
    options.add("--usb-product-id", "N",
                "USB product id of the virtual reader (default 1000; 40000..40999: one report "
                "without id)",
                product_id_option);
    options.add("--usb-product", "TEXT", "product string of the virtual reader",
                [](const std::string &arg, SimSetup &s, std::string &) {
                    s.extra["usb-product"] = arg;
                    return true;
                });
    // The key must equal the mode name that serial_option stores.
    modes["usb"] = run_usb_mode;
});

} // namespace
} // namespace kox::sim
