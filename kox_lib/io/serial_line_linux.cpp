// The serial-port service on Linux: the only file that speaks termios. It
// uses the kernel's termios2 record directly (TCGETS2/TCSETS2), which carries
// arbitrary bit rates, and so must not see glibc's <termios.h>. Waits are
// poll(); reads and writes never block in the driver.
#include "io/serial_line.h"

#include "kox_host.h"

#include <asm/termbits.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>

namespace kox::serial {
namespace {

struct BaudConstant {
    uint32_t rate;
    tcflag_t code;
};
// The rates that have a classic constant; any other rate goes through BOTHER.
constexpr std::array<BaudConstant, 30> kBaudConstants{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};
constexpr bool ascending_rates() {
    for (size_t i = 1; i < kBaudConstants.size(); ++i)
        if (kBaudConstants[i].rate <= kBaudConstants[i - 1].rate) return false;
    return true;
}
static_assert(ascending_rates());

tcflag_t baud_code(uint32_t rate) {
    for (const auto &b : kBaudConstants)
        if (b.rate == rate) return b.code;
    return BOTHER;
}

// A wait in ms as poll() takes it.
int poll_timeout(uint64_t ms) {
    return ms > INT_MAX ? INT_MAX : int(ms);
}

} // namespace

bool assign_device_path(OwnedText &path, const char *name) {
    name = without_device_prefix(name);
    if (name[0] == '/') return path.assign(name);
    if (unsigned n = com_number(name)) {
        char tty[16];
        snprintf(tty, sizeof tty, "ttyS%u", n - 1);
        return path.assign({"/dev/", tty});
    }
    return path.assign({"/dev/", name});
}

int open_exclusive(const char *path) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // flock binds every opener, root included; TIOCEXCL keeps other
    // programs that do not lock from opening the device at all.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int reason = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        errno = reason;
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    return fd;
}

bool configure_raw(int fd, uint32_t baud, char parity) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    // No translation, no software flow control (XON/XOFF would swallow the
    // bytes 0x11 and 0x13 of binary frames), no break or parity marking.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                           IXOFF | IXANY | IMAXBEL | IUCLC | IUTF8 | INPCK | IGNPAR);
    // With parity, a byte that fails the check is discarded: the frame then
    // comes short and is refused instead of carrying an altered byte.
    if (parity != 'N') t.c_iflag |= INPCK | IGNPAR;
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN | ECHOCTL |
                           ECHOKE | ECHOPRT | TOSTOP);
    // CRTSCTS is left as the port has it.
    t.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    if (parity == 'E') t.c_cflag |= PARENB;
    if (parity == 'O') t.c_cflag |= PARENB | PARODD;
    tcflag_t code = baud_code(baud);
    t.c_cflag |= code | (code << IBSHIFT);
    t.c_ispeed = baud;
    t.c_ospeed = baud;
    // Reads never block in the driver: the transport waits with poll().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    return ::ioctl(fd, TCSETS2, &t) == 0;
}

void assert_dtr(int fd) {
    int dtr = TIOCM_DTR;
    (void)::ioctl(fd, TIOCMBIS, &dtr);
}

void close_port(int fd) {
    if (fd < 0) return;
    // The exclusive flag outlives this descriptor while another one stays
    // open on the same terminal: drop it before closing.
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

bool read_line(int fd, LineView *out) {
    struct termios2 t {};
    if (::ioctl(fd, TCGETS2, &t) != 0) return false;
    *out = LineView{t.c_iflag,  t.c_oflag,  t.c_cflag,    t.c_lflag,
                    t.c_ispeed, t.c_ospeed, t.c_cc[VMIN], t.c_cc[VTIME]};
    return true;
}

kox_errcode wait_input(int fd, uint32_t start, uint64_t budget, short *events) {
    *events = 0;
    for (;;) {
        uint32_t elapsed = kox_get_time() - start;
        uint64_t left = elapsed < budget ? budget - elapsed : 0;
        pollfd pfd{fd, POLLIN, 0};
        int n = poll(&pfd, 1, poll_timeout(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return KOX_ERR_WAIT_IO;
        }
        if (n == 0) {
            if (left == 0) return KOX_OK;
            continue; // the loop head decides whether time is up
        }
        if (pfd.revents & (POLLERR | POLLNVAL)) return KOX_ERR_READ_IO;
        *events = pfd.revents;
        return KOX_OK;
    }
}

kox_errcode read_some(int fd, short events, std::span<uint8_t> room, uint32_t *n) {
    for (;;) {
        ssize_t got = read(fd, room.data(), room.size());
        if (got > 0) {
            *n = uint32_t(got);
            return KOX_OK;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return KOX_ERR_READ_IO;
        *n = 0;
        return (events & POLLHUP) ? KOX_ERR_READ_IO : KOX_OK;
    }
}

kox_errcode write_all(int fd, std::span<const uint8_t> rest, uint32_t start, uint64_t budget) {
    while (!rest.empty()) {
        ssize_t n = write(fd, rest.data(), rest.size());
        if (n > 0) {
            rest = rest.subspan(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return KOX_ERR_WRITE_IO;
        uint32_t elapsed = kox_get_time() - start;
        if (elapsed >= budget) return KOX_ERR_WRITE_IO;
        uint64_t left = budget - elapsed;
        pollfd pfd{fd, POLLOUT, 0};
        if (poll(&pfd, 1, poll_timeout(left)) < 0 && errno != EINTR) return KOX_ERR_WRITE_IO;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) return KOX_ERR_WRITE_IO;
    }
    return KOX_OK;
}

} // namespace kox::serial
