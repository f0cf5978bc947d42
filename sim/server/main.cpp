// kox-sim: the simulated reader, served on a pseudo-terminal (default) or in
// a mode that another area registers (see server/options.h).
#include "server/options.h"
#include "server/pty_server.h"

#include <csignal>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

using namespace kox::sim;

// SIGINT and SIGTERM arrive on a descriptor that the serving loop polls.
int stop_signals() {
    // The signals must be blocked, or their default action would end the process before the
    // descriptor could report them, and the server's destructor would not remove its symlink.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC);
}

int run_pty(SimSetup &setup) {
    Reader reader;
    setup.configure(reader);
    if (setup.verbose) trace_to_stderr(reader);
    // Declared after the reader it serves, so it is destroyed first.
    PtyServer server(reader);
    server.set_pacing(setup.extra.count("pace") > 0);
    std::string error;
    int stop = stop_signals();
    if (stop < 0 || !server.open(setup.link, error)) {
        std::cerr << "kox-sim: " << (stop < 0 ? "cannot watch signals" : error) << "\n";
        return 1;
    }
    // The flush by endl matters: a program that started this one through a pipe needs the path
    // before the serving loop begins.
    std::cout << server.slave_path() << std::endl;
    int rc = server.run(stop, error);
    if (rc != 0) std::cerr << "kox-sim: " << error << "\n";
    return rc;
}

} // namespace

int main(int argc, char **argv) {
    OptionTable options;
    ModeTable modes{{"pty", run_pty}};
    install_reader_options(options);
    // Extensions must run before parsing, so that their options are known and their modes can be
    // found.
    for (const auto &extension : extensions()) extension(options, modes);

    SimSetup setup;
    std::string error;
    bool help = false;
    if (!parse_command_line(options, argc, argv, setup, error, help)) {
        std::cerr << "kox-sim: " << error << " (see --help)\n";
        // Status 2 means a bad command line; run_pty returns 1 when serving fails.
        return 2;
    }
    if (help) {
        std::cout << "Usage: kox-sim [options]\n"
                     "Serves a simulated reader on a pseudo-terminal and prints its path.\n"
                     "Ends cleanly on SIGINT or SIGTERM.\n\n"
                  << options.usage();
        return 0;
    }
    // Looked up only after parsing, because an option handler may have changed setup.mode.
    auto mode = modes.find(setup.mode);
    if (mode == modes.end()) {
        std::cerr << "kox-sim: no mode " << setup.mode << "\n";
        return 2;
    }
    return mode->second(setup);
}
