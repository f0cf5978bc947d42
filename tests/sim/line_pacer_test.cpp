// kox-sim --pace: bytes take the time of the host's line settings.
#include "server/line_pacer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace kox::sim;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

TEST(LinePacer, BytesLeaveOneCharacterTimeApart) {
    LinePacer line;
    Time t0 = Clock::now();
    const uint8_t first[] = {1, 2, 3};
    line.push(first, t0, microseconds(100));
    EXPECT_TRUE(line.take(t0 + microseconds(99)).empty());
    EXPECT_EQ(line.take(t0 + microseconds(200)), (std::vector<uint8_t>{1, 2}));
    // Bytes queued while the line is busy wait for the ones before them.
    const uint8_t second[] = {4};
    line.push(second, t0 + microseconds(200), microseconds(100));
    EXPECT_EQ(line.next(), t0 + microseconds(300));
    EXPECT_EQ(line.take(t0 + microseconds(399)), (std::vector<uint8_t>{3}));
    EXPECT_EQ(line.take(t0 + microseconds(400)), (std::vector<uint8_t>{4}));
    EXPECT_FALSE(line.next());
    // An idle line starts again at once.
    line.push(second, t0 + microseconds(1000), microseconds(100));
    EXPECT_EQ(line.next(), t0 + microseconds(1100));
}

TEST(LinePacer, CharacterTimeFollowsTheTerminalsSettings) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    struct Case {
        speed_t speed;
        tcflag_t flags;
        nanoseconds expected;
    };
    const Case cases[] = {
        {B115200, CS8, nanoseconds(10 * 1000000000ull / 115200)},
        {B9600, CS8 | CSTOPB, nanoseconds(11 * 1000000000ull / 9600)},
        {B57600, CS8, nanoseconds(10 * 1000000000ull / 57600)},
    };
    // (A pseudo-terminal keeps no parity setting, so no case has one.)
    for (const auto &c : cases) {
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        cfmakeraw(&t);
        t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | CSTOPB)) | c.flags;
        cfsetspeed(&t, c.speed);
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);
        EXPECT_EQ(char_time_of_terminal(slave), c.expected);
    }
    EXPECT_FALSE(char_time_of_terminal(-1));
    close(slave);
    close(master);
}

} // namespace
