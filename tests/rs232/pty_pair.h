// A real pseudo-terminal pair for transport tests: the test plays the
// device on the master side; the transport opens the slave by its path.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kox_test {

class PtyPair {
  public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            throw std::runtime_error("no pseudo-terminal");
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
        slave_path_ = name;
    }
    ~PtyPair() {
        if (master_ >= 0) close(master_);
    }
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    int master() const { return master_; }
    const std::string &slave_path() const { return slave_path_; }
    void close_master() {
        close(master_);
        master_ = -1;
    }

    void write(const std::vector<uint8_t> &bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) throw std::runtime_error("pty write");
            done += size_t(n);
        }
    }
    // Everything the slave side wrote, waiting up to `ms` for `want` bytes
    // (generous: it only runs out when the bytes never come).
    std::vector<uint8_t> read(size_t want, int ms = 10000) const {
        std::vector<uint8_t> out;
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (out.size() < want) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, int(left.count())) <= 0 || !(pfd.revents & POLLIN)) break;
            uint8_t buf[4096];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
    // Waits until the slave side can read `count` bytes.
    bool wait_pending_on(int slave_fd, int count, int ms = 10000) const {
        for (int i = 0; i < ms; ++i) {
            int n = 0;
            if (ioctl(slave_fd, FIONREAD, &n) == 0 && n >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

  private:
    int master_ = -1;
    std::string slave_path_;
};

} // namespace kox_test
