// kox-sim --pace: the pseudo-terminal moves bytes at the line's bit rate.
#include "server/options.h"

namespace {

using namespace kox::sim;

const bool registered = register_extension([](OptionTable &options, ModeTable &) {
    options.add("--pace", "",
                "move bytes at the bit rate the host set on the line, as a serial line does",
                [](const std::string &, SimSetup &setup, std::string &) {
                    setup.extra.emplace("pace", "on");
                    return true;
                });
});

} // namespace
