#include "server/pty_server.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <cstdlib>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kox::sim {

PtyServer::~PtyServer() {
    if (!link_.empty()) {
        char target[PATH_MAX];
        ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
        // readlink writes no terminating zero, hence the explicit length. The link is removed only
        // if it still points to this terminal, as another process may have replaced it since.
        if (n >= 0 && slave_path_ == std::string(target, size_t(n))) unlink(link_.c_str());
    }
    if (slave_keep_ >= 0) close(slave_keep_);
    if (master_ >= 0) close(master_);
}

bool PtyServer::open(const std::string &link, std::string &error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[PATH_MAX];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + strerror(errno);
        return false;
    }
    slave_path_ = name;
    // The server keeps its own descriptor on the slave side. Without it, Linux reports a hangup on
    // the master whenever the last host closes the terminal, and the loop would spin. char_time
    // also reads the line settings through it.
    slave_keep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (slave_keep_ < 0 || tcgetattr(slave_keep_, &t) != 0) {
        error = "cannot open " + slave_path_ + ": " + strerror(errno);
        return false;
    }
    // Raw mode turns off echo and newline translation, which would send frames back to the reader
    // or alter their bytes.
    cfmakeraw(&t);
    tcsetattr(slave_keep_, TCSANOW, &t);
    if (link.empty()) return true;
    struct stat st {};
    // lstat looks at the link itself, so one left dangling by an earlier run is found and
    // replaced, while a regular file is refused.
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symlink";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(slave_path_.c_str(), link.c_str()) != 0) {
        error = "cannot create " + link + ": " + strerror(errno);
        return false;
    }
    link_ = link;
    return true;
}

bool PtyServer::write_pending() {
    while (!pending_.empty()) {
        ssize_t n = write(master_, pending_.data(), pending_.size());
        if (n > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full terminal buffer is not a failure: the rest stays in pending_ and run waits for
        // POLLOUT.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

std::chrono::nanoseconds PtyServer::char_time() const {
    // The host may change the line at any time; a line without a speed
    // still moves bytes one after another.
    return char_time_of_terminal(slave_keep_).value_or(std::chrono::nanoseconds(0));
}

void PtyServer::from_host(std::span<const uint8_t> bytes, Time now) {
    if (!pacing_) return reader_.feed(bytes, now);
    to_reader_.push(bytes, now, char_time());
}

void PtyServer::move_bytes(Time now) {
    if (pacing_) {
        // Host bytes reach the reader before its output is collected, so an answer that is ready
        // at once leaves in the same pass.
        auto arrived = to_reader_.take(now);
        if (!arrived.empty()) reader_.feed(arrived, now);
    }
    for (auto &chunk : reader_.take_output(now)) {
        if (pacing_)
            to_host_.push(chunk.bytes, now, char_time());
        else
            pending_.insert(pending_.end(), chunk.bytes.begin(), chunk.bytes.end());
    }
    if (pacing_) {
        auto arrived = to_host_.take(now);
        pending_.insert(pending_.end(), arrived.begin(), arrived.end());
    }
}

std::optional<Time> PtyServer::next_wakeup() const {
    std::optional<Time> t = reader_.next_wakeup();
    for (auto c : {to_reader_.next(), to_host_.next()})
        if (c && (!t || *c < *t)) t = c;
    return t;
}

int PtyServer::run(int stop_fd, std::string &error) {
    for (;;) {
        move_bytes(Clock::now());
        if (!write_pending()) {
            error = std::string("write to the pseudo-terminal failed: ") + strerror(errno);
            return 1;
        }
        // Nanoseconds: a paced line wakes up for every few bytes.
        timespec timeout{};
        auto wake = next_wakeup();
        if (wake) {
            // A due time already past becomes 0, since ppoll rejects a negative timeout. 1.5 s
            // left gives tv_sec 1 and tv_nsec 500000000.
            auto left = std::max(Clock::duration(0), *wake - Clock::now());
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout.tv_sec = time_t(ns / 1000000000);
            timeout.tv_nsec = long(ns % 1000000000);
        }
        // POLLOUT is asked for only while output waits; otherwise a writable master would wake the
        // loop without pause.
        pollfd fds[2] = {{master_, short(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                         {stop_fd, POLLIN, 0}};
        int n = ppoll(fds, 2, wake ? &timeout : nullptr, nullptr);
        if (n < 0 && errno != EINTR) {
            error = std::string("poll failed: ") + strerror(errno);
            return 1;
        }
        // On a timeout or an interrupted call there are no events to read, and the next pass moves
        // whatever has come due.
        if (n <= 0) continue;
        // Stopping comes before new input, and output still pending is dropped.
        if (fds[1].revents) return 0;
        if (fds[0].revents & POLLIN) {
            uint8_t buf[4096];
            ssize_t got = read(master_, buf, sizeof buf);
            if (got > 0) from_host(std::span(buf, size_t(got)), Clock::now());
        }
    }
}

} // namespace kox::sim
