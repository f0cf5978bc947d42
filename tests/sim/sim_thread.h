// A reader model served on a real pseudo-terminal from a background thread.
// Configure `reader` before start(); the thread owns it until stop().
#pragma once

#include "server/pty_server.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

namespace kox_test {

class SimThread {
  public:
    kox::sim::Reader reader;

    SimThread() : server_(reader) {
        std::string error;
        EXPECT_TRUE(server_.open("", error)) << error;
        stop_ = eventfd(0, EFD_CLOEXEC);
    }
    ~SimThread() {
        stop();
        close(stop_);
    }
    const std::string &path() const { return server_.slave_path(); }
    void start() {
        thread_ = std::thread([this] {
            std::string error;
            result_ = server_.run(stop_, error);
        });
    }
    int stop() {
        if (thread_.joinable()) {
            uint64_t one = 1;
            EXPECT_EQ(write(stop_, &one, sizeof one), ssize_t(sizeof one));
            thread_.join();
        }
        return result_;
    }

  private:
    kox::sim::PtyServer server_;
    int stop_ = -1;
    int result_ = -1;
    std::thread thread_;
};

} // namespace kox_test
