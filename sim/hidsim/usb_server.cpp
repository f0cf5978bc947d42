/*
 * Serves one simulated reader to local programs over a packet socket, in a single poll() loop.
 * Setup checks the directory, refuses to start beside a live server, binds the socket and encodes
 * the descriptor that greets each admitted connection. Every round then reads at most one packet
 * per connection, passes the unpacked frame to the endpoint, accepts a newcomer and sends whatever
 * the endpoint has due to the last writer. The signal handler only sets a flag, which the loop
 * tests before each round so that cleanup runs in normal code.
 */
#include "usb_server.h"

#include "usb_socket.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace hidsim {

namespace {

volatile sig_atomic_t g_stop_requested = 0;

void on_signal(int) {
    g_stop_requested = 1;
}

// True when a server answers on `path` already.
bool someone_listens(const sockaddr_un &addr) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool live = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return live;
}

// Only processes of the same user may talk to the reader.
bool peer_is_same_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer. A failed lookup counts as a foreign
    // user.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool send_packet(int fd, char type, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> packet{uint8_t(type)};
    packet.insert(packet.end(), body.begin(), body.end());
    // The socket keeps message boundaries, so type and body must leave in one send(). MSG_NOSIGNAL
    // turns a vanished peer into an error return; otherwise SIGPIPE would end the server.
    return send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size());
}

// Handles one packet from a host; false when the connection is to be dropped.
bool serve_packet(int fd, const UsbReaderOptions &o, ReaderEndpoint &reader) {
    uint8_t packet[wire::kMaxPacket];
    ssize_t n = recv(fd, packet, sizeof packet, 0);
    // Zero means the host closed its end. Testing n first also keeps n - 1 below from wrapping; a
    // lone type byte gives an empty report, which is ignored without dropping the connection.
    if (n <= 0 || packet[0] != uint8_t(wire::kOutputReport)) return false;
    auto frame = unpack_output_report(o.product_id, {packet + 1, size_t(n - 1)});
    if (frame) reader.receive(*frame, Clock::now()); // unreadable reports are ignored
    return true;
}

// Sends what the reader has due to the host `fd` (dropped when there is none).
void send_output(int fd, const UsbReaderOptions &o, ReaderEndpoint &reader) {
    // The queue is drained even without a host, so old answers don't reach whoever writes next.
    for (const auto &answer : reader.take(Clock::now())) {
        auto report = pack_input_report(o.product_id, answer);
        if (report && fd >= 0) send_packet(fd, wire::kInputReport, *report);
    }
}

int poll_timeout(const ReaderEndpoint &reader) {
    // A signal landing between the loop test and poll() interrupts nothing, so this cap also
    // bounds the delay before the flag is seen.
    constexpr int kIdleMs = 200; // how often a stop request is noticed
    auto wake = reader.next_wakeup();
    if (!wake) return kIdleMs;
    // Rounded up, so 0.4 ms waits 1 ms. Rounding down would wake too early and spin with zero
    // timeouts until the frame is due.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*wake - Clock::now()).count();
    return ms < 0 ? 0 : ms > kIdleMs ? kIdleMs : int(ms);
}

} // namespace

int run_usb_reader(const UsbReaderOptions &o, ReaderEndpoint &reader) {
    std::string dir = o.socket_dir.empty() ? wire::socket_dir() : o.socket_dir;
    if (!wire::prepare_socket_dir(dir)) {
        fprintf(stderr, "kox-sim: %s must be a directory of yours with mode 0700\n", dir.c_str());
        return 1;
    }
    std::string path = dir + "/" + std::to_string(o.serial_number) + ".sock";
    sockaddr_un addr;
    if (!wire::socket_address(path, addr)) {
        fprintf(stderr, "kox-sim: socket path too long: %s\n", path.c_str());
        return 1;
    }
    if (someone_listens(addr)) {
        fprintf(stderr, "kox-sim: a virtual reader %lld is running already\n",
                (long long)o.serial_number);
        return 1;
    }
    // bind() fails while the name exists, even if nobody listens behind it.
    unlink(path.c_str()); // a stale socket of a server that ended abruptly
    int listener = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        listen(listener, 8) != 0) {
        fprintf(stderr, "kox-sim: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
        if (listener >= 0) close(listener);
        return 1;
    }

    wire::Descriptor desc;
    desc.vendor_id = kVendorId;
    desc.product_id = o.product_id;
    desc.usage_page = kReaderUsagePage;
    desc.usage = kReaderUsage;
    desc.serial_number = std::to_wstring(o.serial_number);
    desc.product = o.product;
    desc.manufacturer = o.manufacturer;
    const std::vector<uint8_t> descriptor = wire::encode(desc);

    // Cleared before the handlers are installed, so a signal during startup is not lost.
    g_stop_requested = 0;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    printf("kox-sim: virtual USB reader %lld (product id %u) at %s\n"
           "kox-sim: run programs with LD_PRELOAD=%s\n",
           (long long)o.serial_number, o.product_id, path.c_str(), preload_library_path());
    fflush(stdout);

    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    int host = -1; // the connection that wrote last gets the answers
    while (!g_stop_requested) {
        if (poll(fds.data(), fds.size(), poll_timeout(reader)) < 0 && errno != EINTR) break;
        // Runs backwards so that erasing an entry shifts only those already visited. It stops
        // before index 0, which must remain the listener.
        for (size_t i = fds.size(); i-- > 1;) {
            if (!fds[i].revents) continue;
            if ((fds[i].revents & POLLIN) && serve_packet(fds[i].fd, o, reader)) {
                host = fds[i].fd;
                continue;
            }
            // Forgotten before the close, because accept4() below may hand out the same number
            // again and the new connection would get the old host's answers.
            if (host == fds[i].fd) host = -1;
            close(fds[i].fd);
            fds.erase(fds.begin() + long(i));
        }
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // The encoded descriptor already starts with its type byte and send_packet() adds one,
            // hence the + 1. A connection is polled only after this succeeds, so the descriptor is
            // the first packet it gets.
            if (fd >= 0 && peer_is_same_user(fd) &&
                send_packet(fd, wire::kDescriptor, {descriptor.begin() + 1, descriptor.end()}))
                fds.push_back({fd, POLLIN, 0});
            else if (fd >= 0)
                close(fd);
        }
        send_output(host, o, reader);
    }
    for (size_t i = 1; i < fds.size(); ++i) close(fds[i].fd);
    close(listener);
    unlink(path.c_str());
    return 0;
}

} // namespace hidsim

namespace hidsim {
// An installed kox-sim finds the library beside it, at its place relative to
// the program's directory; a kox-sim in the build tree uses the build tree's.
const char *preload_library_path() {
    // Worked out once and kept in a static, so the returned pointer stays valid for later callers.
    static std::string installed = [] {
        char exe[PATH_MAX];
        // readlink() adds no terminator, so one byte is held back for it.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n <= 0) return std::string();
        exe[n] = '\0';
        std::string dir(exe);
        dir.erase(dir.rfind('/') + 1);
        std::string candidate = dir + KOX_HIDSIM_PRELOAD_FROM_BINDIR;
        char resolved[PATH_MAX];
        // realpath() fails when nothing exists there; the empty result then selects the build
        // tree's path.
        if (!realpath(candidate.c_str(), resolved)) return std::string();
        return std::string(resolved);
    }();
    return installed.empty() ? KOX_HIDSIM_PRELOAD_PATH : installed.c_str();
}
} // namespace hidsim
