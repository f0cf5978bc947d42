// Serves a Reader on a pseudo-terminal: the host opens the slave side like
// a serial port; the server plays the reader on the master side.
#pragma once

#include "model/reader.h"
#include "server/line_pacer.h"

#include <functional>
#include <string>

namespace kox::sim {

class PtyServer {
  public:
    explicit PtyServer(Reader &reader) : reader_(reader) {}
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    // Creates the pseudo-terminal (raw, so nothing is echoed before the host
    // sets its line up) and, when `link` is not empty, a symlink to its
    // slave at `link`; an existing symlink there is replaced, any other file
    // is left alone and refused. False with `error` set on failure.
    bool open(const std::string &link, std::string &error);
    const std::string &slave_path() const { return slave_path_; }

    // Paced, bytes take the time the line's bit rate gives them in both
    // directions, at the speed the host set on the terminal.
    void set_pacing(bool on) { pacing_ = on; }

    // Serves until `stop_fd` becomes readable (a signalfd, a pipe, an
    // eventfd). Returns 0, or 1 after an I/O failure (reported in `error`).
    int run(int stop_fd, std::string &error);

  private:
    bool write_pending();
    std::chrono::nanoseconds char_time() const;
    void from_host(std::span<const uint8_t> bytes, Time now);
    void move_bytes(Time now);
    std::optional<Time> next_wakeup() const;

    Reader &reader_;
    int master_ = -1;
    int slave_keep_ = -1; // keeps the terminal alive between host sessions
    std::string slave_path_;
    std::string link_;
    std::vector<uint8_t> pending_;
    bool pacing_ = false;
    LinePacer to_reader_, to_host_;
};

} // namespace kox::sim
