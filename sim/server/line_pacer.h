// One direction of a serial line at its bit rate: bytes put on it leave one
// character time after another, as on a real line. A pseudo-terminal moves
// bytes at once; kox-sim --pace puts one of these in each direction.
#pragma once

#include "model/handlers.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

namespace kox::sim {

class LinePacer {
  public:
    // Puts `bytes` on the line at `now`; each takes `char_time`.
    void push(std::span<const uint8_t> bytes, Time now, std::chrono::nanoseconds char_time);
    // The bytes that have arrived at the far end by `now`.
    std::vector<uint8_t> take(Time now);
    // When the next byte arrives; none when the line is idle.
    std::optional<Time> next() const;

  private:
    std::deque<std::pair<Time, uint8_t>> line_;
    Time busy_until_{};
};

// The time one character takes on the serial line of terminal `fd` (start
// bit, data bits, parity, stop bits at its input speed); none when the speed
// cannot be read or is 0.
std::optional<std::chrono::nanoseconds> char_time_of_terminal(int fd);

} // namespace kox::sim
