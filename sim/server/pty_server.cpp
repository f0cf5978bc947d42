#include "server/pty_server.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace kox::sim {

PtyServer::~PtyServer() {
    if (!link_.empty()) {
        char target[PATH_MAX];
        ssize_t n = readlink(link_.c_str(), target, sizeof target - 1);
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
    slave_keep_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    if (slave_keep_ < 0 || tcgetattr(slave_keep_, &t) != 0) {
        error = "cannot open " + slave_path_ + ": " + strerror(errno);
        return false;
    }
    cfmakeraw(&t);
    tcsetattr(slave_keep_, TCSANOW, &t);
    if (link.empty()) return true;
    struct stat st {};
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
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

int PtyServer::run(int stop_fd, std::string &error) {
    for (;;) {
        for (auto &chunk : reader_.take_output(Clock::now()))
            pending_.insert(pending_.end(), chunk.bytes.begin(), chunk.bytes.end());
        if (!write_pending()) {
            error = std::string("write to the pseudo-terminal failed: ") + strerror(errno);
            return 1;
        }
        int timeout = -1;
        if (auto wake = reader_.next_wakeup()) {
            auto left = std::chrono::ceil<Millis>(*wake - Clock::now()).count();
            timeout = int(std::clamp<long long>(left, 0, INT_MAX));
        }
        pollfd fds[2] = {{master_, short(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                         {stop_fd, POLLIN, 0}};
        int n = poll(fds, 2, timeout);
        if (n < 0 && errno != EINTR) {
            error = std::string("poll failed: ") + strerror(errno);
            return 1;
        }
        if (n <= 0) continue;
        if (fds[1].revents) return 0;
        if (fds[0].revents & POLLIN) {
            uint8_t buf[4096];
            ssize_t got = read(master_, buf, sizeof buf);
            if (got > 0) reader_.feed(std::span(buf, size_t(got)), Clock::now());
        }
    }
}

} // namespace kox::sim
