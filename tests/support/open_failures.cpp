/*
 * Builds the table of ways an opening can fail, pairing an expected errno and message with a
 * function that makes the matching path on demand. Nothing is created until a row's prepare
 * function runs, so building the table is cheap. The locked terminal needs a second process: a
 * forked child takes the flock and reports the outcome over a pipe before the parent goes on.
 */
#include "support/open_failures.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kox_test {

FlockHolder::FlockHolder(const std::string &path) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        // The child opens the path itself because a flock belongs to the open file description,
        // not to the path.
        int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        char ok = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        pause(); // holds the lock until it is ended
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early gives end of file below instead
    // of a read that blocks forever.
    close(ready[1]);
    char ok = 0;
    holding_ = pid_ > 0 && read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
}

FlockHolder::~FlockHolder() {
    // A pid of -1 must not reach kill, which would signal every process it may.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

namespace {

// The slave side of a fresh pseudo-terminal, kept open on the master side.
struct Terminal {
    int master = -1;
    std::string slave;
    Terminal() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
            ptsname_r(master, name, sizeof name) != 0)
            throw std::runtime_error("no pseudo-terminal");
        slave = name;
    }
    ~Terminal() { close(master); }
};

// Member order matters: the holder needs the slave's name, and is destroyed first, before the
// master closes.
struct HeldTerminal {
    Terminal terminal;
    FlockHolder holder{terminal.slave};
};

std::string missing(const TempDir &scratch, OpenFailure &) {
    return scratch.file("ttyNOPE0");
}

std::string regular_file(const TempDir &scratch, OpenFailure &) {
    std::string path = scratch.file("plain-file");
    std::ofstream(path) << "not a terminal";
    return path;
}

std::string fifo(const TempDir &scratch, OpenFailure &) {
    std::string path = scratch.file("fifo");
    if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    return path;
}

std::string directory(const TempDir &scratch, OpenFailure &) {
    return scratch.path();
}

std::string held_terminal(const TempDir &, OpenFailure &self) {
    auto held = std::make_shared<HeldTerminal>();
    if (!held->holder.holding()) throw std::runtime_error("the holder did not get the lock");
    // The shared_ptr<void> keeps HeldTerminal's deleter, so dropping the row ends the child.
    self.keep = held;
    return held->terminal.slave;
}

} // namespace

std::vector<OpenFailure> open_failures() {
    return {
        {"MissingPath", ENOENT, "no such device: ", missing, nullptr},
        {"RegularFile", ENOTTY, "not a serial port: ", regular_file, nullptr},
        {"Fifo", ENOTTY, "not a serial port: ", fifo, nullptr},
        {"Directory", EISDIR, "not a serial port: ", directory, nullptr},
        {"HeldWithFlockByAnotherProcess", EBUSY, "device busy: held by another program",
         held_terminal, nullptr},
    };
}

} // namespace kox_test
