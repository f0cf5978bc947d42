// Real reasons for a serial port that cannot be opened, one row each: a
// missing path, a regular file, a FIFO, a directory, a pseudo-terminal that
// another process holds locked with flock. Used by the transport's tests and
// by koxctl's, which check the reason the library keeps and the message the
// tool prints for it.
#pragma once

#include "support/temp_dir.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kox_test {

// A child process that opens `path` and holds an exclusive flock on it until
// this object goes away.
class FlockHolder {
  public:
    explicit FlockHolder(const std::string &path);
    ~FlockHolder();
    FlockHolder(const FlockHolder &) = delete;
    FlockHolder &operator=(const FlockHolder &) = delete;
    bool holding() const { return holding_; }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// One way for an opening to fail. prepare() makes the port in `scratch` and
// returns its path; whatever it needs (a terminal, a holder) stays alive in
// the case until the case is destroyed.
struct OpenFailure {
    const char *name;
    int os_error;            // what kox_get_io_error reports
    const char *koxctl_says; // part of koxctl's message
    std::string (*prepare)(const TempDir &scratch, OpenFailure &self);
    std::shared_ptr<void> keep; // resources of a prepared case
};

std::vector<OpenFailure> open_failures();

} // namespace kox_test
