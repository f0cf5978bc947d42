// Line settings as the other end of a real pseudo-terminal sees them.
#include "io/rs232.h"
#include "io/serial_line.h"
#include "rs232/pty_pair.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>

namespace {

using kox::rs232::Rs232;
using kox_test::PtyPair;

// Opens RS-232 transports on the slave end of a pseudo-terminal and reads the line state back
// through the master, so the checks see what the kernel holds, not what the transport believes it
// set. Opened bundles a fresh pair with an open transport for the tests of settings. The others
// drive the transport by hand, because they prepare the line first, compete for one port or reopen
// it. The last test moves the competing opener into a child process, since a change of user could
// not be undone in the test itself.
struct Opened {
    PtyPair pty;
    kox_protocol *p = nullptr;
    Opened(uint32_t baud, char parity) {
        p = kox_create_rs232(pty.slave_path().c_str(), baud, parity);
        // A fatal assertion cannot be used in a constructor, so a failed open is reported here and
        // the test body still runs.
        EXPECT_EQ(kox_open(p), KOX_OK);
    }
    // The destructor body runs before the members are destroyed, so the transport goes while its
    // terminal pair still exists.
    ~Opened() { kox_destroy(p); }
    int fd() const { return reinterpret_cast<Rs232 *>(p)->port; }
};

TEST(Rs232Line, RawBinaryLineWithTheGivenParity) {
    struct Case {
        char parity;
        tcflag_t parity_bits;
        bool input_check;
    };
    for (const Case &c :
         {Case{'N', 0, false}, Case{'O', PARENB | PARODD, true}, Case{'E', PARENB, true}}) {
        Opened o(9600, c.parity);
        termios t{};
        ASSERT_EQ(tcgetattr(o.pty.master(), &t), 0);
        // Each of these flags would alter or swallow binary data: IXON takes 0x11 and 0x13 as flow
        // control, ICRNL turns 0x0D into 0x0A, ISTRIP clears bit 7.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK |
                               BRKINT | IGNBRK | IUTF8),
                  0u)
            << c.parity;
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.input_check) << c.parity;
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        // ICANON would hold input back until a line end, ISIG would turn bytes such as 0x03 into
        // signals, and ECHO would send received bytes back.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
        // A pseudo-terminal keeps CS8 and drops PARENB whatever is asked:
        // the parity shows in PARODD and in the input check.
        EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
        // Expected is PARODD for 'O' and 0 for both 'N' and 'E', which INPCK tells apart above.
        // CMSPAR must be clear too, or the parity bit would be constant.
        EXPECT_EQ(t.c_cflag & (PARODD | CMSPAR), c.parity_bits & PARODD) << c.parity;
        EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        // With VMIN and VTIME both 0, read returns at once with whatever has arrived, so waiting
        // for data has to happen outside read.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
    }
}

TEST(Rs232Line, EveryLegacyBitRateIsSetExactly) {
    // Rates such as 14400, 28800, 250000 and 31250 have no Bnnn constant on Linux, so the check
    // compares plain numbers instead of speed codes.
    for (uint32_t baud : {300u, 600u, 1200u, 2400u, 4800u, 9600u, 14400u, 19200u, 28800u, 38400u,
                          57600u, 115200u, 576000u, 921600u, 500000u, 250000u, 31250u}) {
        Opened o(baud, 'N');
        kox::serial::LineView line{};
        ASSERT_TRUE(kox::serial::read_line(o.pty.master(), &line));
        EXPECT_EQ(line.ospeed, baud);
        EXPECT_EQ(line.ispeed, baud);
    }
}

TEST(Rs232Line, HardwareFlowControlStaysAsThePortHasIt) {
    for (bool rtscts : {true, false}) {
        PtyPair pty;
        termios t{};
        ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
        if (rtscts)
            t.c_cflag |= CRTSCTS;
        else
            t.c_cflag &= ~tcflag_t(CRTSCTS);
        // Switched on beforehand so that finding them clear after the open proves that the open
        // cleared them.
        t.c_iflag |= IXON | IXOFF | ICRNL;
        ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &t), 0);
        kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 19200, 'E');
        ASSERT_EQ(kox_open(p), KOX_OK);
        ASSERT_EQ(tcgetattr(pty.master(), &t), 0);
        // RTS/CTS is tried from both starting states, as one alone would also pass if the open
        // forced that value.
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, rtscts);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        kox_destroy(p);
    }
}

TEST(Rs232Line, SecondOpenerIsRefusedUntilTheFirstCloses) {
    PtyPair pty;
    kox_protocol *first = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
    kox_protocol *second = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
    ASSERT_EQ(kox_open(first), KOX_OK);
    EXPECT_EQ(kox_open(second), KOX_ERR_OPEN_IO);
    EXPECT_EQ(second->opened, 0);
    int excl = 0;
    ASSERT_EQ(ioctl(reinterpret_cast<Rs232 *>(first)->port, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 1);
    // A program that keeps the terminal open (as kox-sim does) must not see
    // it left exclusive after the transport closed.
    int keeper = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(keeper, 0);
    EXPECT_EQ(kox_close(first), KOX_OK);
    // excl still holds 1 from the query above, so a 0 here was really written by the ioctl.
    ASSERT_EQ(ioctl(keeper, TIOCGEXCL, &excl), 0);
    EXPECT_EQ(excl, 0);
    // The object that was refused can be opened later without being created again.
    EXPECT_EQ(kox_open(second), KOX_OK);
    close(keeper);
    kox_destroy(first);
    kox_destroy(second);
}

TEST(Rs232Line, PortCanBeOpenedAgainAfterClosing) {
    PtyPair pty;
    kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
    // Set once before the first open; the check after the loop shows that three open and close
    // cycles leave it at 33.
    ASSERT_EQ(kox_set_rs232_interbyte_timeout(p, 33), KOX_OK);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(kox_open(p), KOX_OK);
        EXPECT_GE(reinterpret_cast<Rs232 *>(p)->port, 0);
        EXPECT_EQ(kox_close(p), KOX_OK);
        // -1 marks a closed port, since 0 is a valid descriptor.
        EXPECT_EQ(reinterpret_cast<Rs232 *>(p)->port, -1);
    }
    EXPECT_EQ(reinterpret_cast<Rs232 *>(p)->interbyte_timeout, 33u);
    kox_destroy(p);
}

} // namespace

namespace {

// TIOCEXCL stops every opener but root; run the second opener as nobody.
TEST(Rs232Line, UnprivilegedSecondOpenerIsRefusedByExclusivity) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to change user";
    PtyPair pty;
    // Opens the node to every user, so a refusal can only come from exclusivity and not from file
    // permissions.
    ASSERT_EQ(chmod(pty.slave_path().c_str(), 0666), 0);
    kox_protocol *first = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
    ASSERT_EQ(kox_open(first), KOX_OK);
    auto child_result = [&pty]() {
        pid_t pid = fork();
        if (pid == 0) {
            // The group is changed first, because after setuid the process has no right left to
            // change it. _exit skips the exit handlers and buffers inherited from the test
            // process.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            int fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            // Saved at once, as the calls below may overwrite errno.
            int err = errno;
            kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
            kox_errcode rc = kox_open(p);
            // Exit code 0 means both opens were refused as expected, 3 that the plain open
            // succeeded, 4 another mismatch; 2 above is a failed change of user.
            _exit(fd < 0 && err == EBUSY && rc == KOX_ERR_OPEN_IO ? 0 : fd >= 0 ? 3 : 4);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(child_result(), 0);
    kox_close(first);
    // Once closed, the same user opens it.
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        kox_protocol *p = kox_create_rs232(pty.slave_path().c_str(), 9600, 'N');
        _exit(kox_open(p) == KOX_OK ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    kox_destroy(first);
}

} // namespace
