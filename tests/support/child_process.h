// A program run in a child process for a test: its standard output's first
// line is read (kox-sim prints its port there), and the child is ended with
// SIGTERM at scope end if the test did not stop it itself.
#pragma once

#include <cstdio>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace kox_test {

class ChildProcess {
  public:
    using Env = std::vector<std::pair<std::string, const char *>>; // nullptr value: unset

    ChildProcess(const std::string &program, const std::vector<std::string> &args,
                 const Env &env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // The next line of the child's standard output without its line end;
    // empty when the output ended.
    std::string read_line();
    // Sends `sig` and waits for the child; returns the wait status, or -1.
    int stop(int sig);

  private:
    pid_t pid_ = -1;
    FILE *out_ = nullptr;
};

} // namespace kox_test
