// kox-sim's default mode: the reader on a pseudo-terminal, whose path it
// prints.
#include "server/modes.h"
#include "server/pty_server.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <sys/signalfd.h>
#include <unistd.h>

namespace kox::sim {
namespace {

// SIGINT and SIGTERM arrive on a descriptor that the serving loop polls.
int stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC);
}

} // namespace

int run_pty_mode(SimSetup &setup) {
    Reader reader;
    setup.configure(reader);
    if (setup.verbose) trace_to_stderr(reader);
    PtyServer server(reader);
    server.set_pacing(setup.extra.count("pace") > 0);
    std::string error;
    int stop = stop_signals();
    if (stop < 0 || !server.open(setup.link, error)) {
        std::cerr << "kox-sim: " << (stop < 0 ? "cannot watch signals" : error) << "\n";
        return 1;
    }
    std::cout << server.slave_path() << std::endl;
    int rc = server.run(stop, error);
    if (rc != 0) std::cerr << "kox-sim: " << error << "\n";
    return rc;
}

void trace_to_stderr(Reader &reader) {
    Time start = reader.start_time();
    reader.set_trace([start](const std::string &line) {
        auto ms = std::chrono::duration_cast<Millis>(Clock::now() - start).count();
        std::fprintf(stderr, "kox-sim %8lld ms %s\n", static_cast<long long>(ms), line.c_str());
    });
}

} // namespace kox::sim
