/*
 * Delays bytes by queueing each with the time at which it has fully crossed the line. Pushing
 * stamps the bytes, taking hands out those whose time has come, and the next arrival tells a
 * caller how long it may sleep. The character time comes from the settings of a terminal and is
 * passed in with each push, so a changed speed affects only later bytes.
 */
#include "server/line_pacer.h"

#include <algorithm>
#include <termios.h>

namespace kox::sim {
namespace {

struct SpeedRow {
    speed_t code;
    uint32_t bits_per_second;
};

constexpr SpeedRow kSpeeds[] = {
    {B300, 300},       {B600, 600},       {B1200, 1200},     {B2400, 2400},
    {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
    {B500000, 500000}, {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000},
};

uint32_t data_bits(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

} // namespace

void LinePacer::push(std::span<const uint8_t> bytes, Time now, std::chrono::nanoseconds char_time) {
    // New bytes queue behind those still on the line. With 1 ms per character, three bytes pushed
    // at 0 arrive at 1, 2 and 3 ms, and one pushed at 2 ms arrives at 4 ms.
    Time t = std::max(busy_until_, now);
    for (uint8_t b : bytes) {
        t += std::chrono::duration_cast<Clock::duration>(char_time);
        line_.emplace_back(t, b);
    }
    busy_until_ = t;
}

std::vector<uint8_t> LinePacer::take(Time now) {
    std::vector<uint8_t> out;
    while (!line_.empty() && line_.front().first <= now) {
        out.push_back(line_.front().second);
        line_.pop_front();
    }
    return out;
}

std::optional<Time> LinePacer::next() const {
    if (line_.empty()) return std::nullopt;
    return line_.front().first;
}

std::optional<std::chrono::nanoseconds> char_time_of_terminal(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return std::nullopt;
    speed_t speed = cfgetispeed(&t);
    const auto *row = std::find_if(std::begin(kSpeeds), std::end(kSpeeds),
                                   [speed](const SpeedRow &r) { return r.code == speed; });
    if (row == std::end(kSpeeds)) return std::nullopt;
    // For 8 data bits, no parity and one stop bit this is 1 + 8 + 0 + 1 = 10 bits, or 1041666 ns
    // at 9600 bit/s.
    uint32_t bits =
        1 + data_bits(t.c_cflag) + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
    return std::chrono::nanoseconds(uint64_t(bits) * 1000000000u / row->bits_per_second);
}

} // namespace kox::sim
