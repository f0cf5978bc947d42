// kox-sim: the simulated reader, served on a pseudo-terminal (default) or as
// a virtual USB reader. Its options are those of the extension list
// (model/extensions.cpp).
#include "server/modes.h"

#include <iostream>
#include <map>

int main(int argc, char **argv) {
    using namespace kox::sim;
    const std::map<std::string, int (*)(SimSetup &)> modes{{"pty", run_pty_mode},
                                                           {"usb", run_usb_mode}};
    OptionTable options;
    install_reader_options(options);

    SimSetup setup;
    std::string error;
    bool help = false;
    if (!parse_command_line(options, argc, argv, setup, error, help)) {
        std::cerr << "kox-sim: " << error << " (see --help)\n";
        return 2;
    }
    if (help) {
        std::cout << "Usage: kox-sim [options]\n"
                     "Serves a simulated reader on a pseudo-terminal and prints its path.\n"
                     "Ends cleanly on SIGINT or SIGTERM.\n\n"
                  << options.usage();
        return 0;
    }
    auto mode = modes.find(setup.mode);
    if (mode == modes.end()) {
        std::cerr << "kox-sim: no mode " << setup.mode << "\n";
        return 2;
    }
    return mode->second(setup);
}
