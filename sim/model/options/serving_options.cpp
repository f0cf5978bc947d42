// kox-sim options of how the reader is served (sim/server/ applies them):
// the pseudo-terminal's link and pacing, the trace, the virtual USB reader.
#include "model/options/options.h"

namespace kox::sim {
namespace {

// The number is parsed only to check it. The text goes on as it was typed, so whoever reads it
// from extra must parse it again.
bool serial_option(const std::string &arg, SimSetup &s, std::string &error) {
    uint64_t n = 0;
    if (!parse_number(arg, INT64_MAX, n) || n == 0) {
        error = "the serial number is a decimal number above 0";
        return false;
    }
    // This is what switches from the default mode "pty", so --usb works without any further
    // option.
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
    // Stores the id but leaves the mode alone: without --usb the reader is still served on a
    // pseudo-terminal.
    s.extra["usb-product-id"] = arg;
    return true;
}

} // namespace

void add_general_options(OptionTable &o) {
    o.add("--link", "PATH", "also reach the pseudo-terminal through the symlink PATH",
          [](const std::string &arg, SimSetup &s, std::string &) {
              s.link = arg;
              // An empty path, as --link= gives, is refused.
              return !arg.empty();
          });
    // The assignment yields true, so the one expression both sets the flag and reports success.
    o.add("--verbose", "", "trace every frame on stderr",
          [](const std::string &, SimSetup &s, std::string &) { return s.verbose = true; });
}

void add_pace_option(OptionTable &options) {
    options.add("--pace", "",
                "move bytes at the bit rate the host set on the line, as a serial line does",
                [](const std::string &, SimSetup &setup, std::string &) {
                    // emplace keeps an existing entry, so giving --pace twice changes nothing.
                    setup.extra.emplace("pace", "on");
                    return true;
                });
}

void add_usb_options(OptionTable &options) {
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
                    // Plain assignment, so the last --usb-product given wins. The text is not
                    // checked, and an empty one is stored too.
                    s.extra["usb-product"] = arg;
                    return true;
                });
}

} // namespace kox::sim
