// RS232 transport: wire frames as a plain byte stream over a serial port.
// Reads wait with poll() against deadlines on the millisecond tick clock.
#include "io/rs232.h"

#include "core/alloc.h"
#include "core/protocol.h"
#include "io/serial_line.h"
#include "kox_host.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace kox::rs232 {
namespace {

constexpr const char *kKind = "RS232";
constexpr char kDevicePrefix[] = "\\\\.\\"; // the four characters \\.\ ...
constexpr size_t kDevicePrefixLength = sizeof kDevicePrefix - 1;
static_assert(kDevicePrefixLength == 4);
constexpr unsigned kMaxComNumber = 256;

void (*g_flush_observer)(long) = nullptr;

Rs232 *rs232_of(kox_protocol *p) {
    return layer_of<Rs232>(p);
}

char *copy_text(const char *prefix, const char *text) {
    size_t a = strlen(prefix), b = strlen(text);
    auto *out = static_cast<char *>(mem_alloc(a + b + 1));
    if (!out) return nullptr;
    memcpy(out, prefix, a);
    memcpy(out + a, text, b + 1);
    return out;
}

// The n of a name "COMn" (any letter case), 1..kMaxComNumber; 0 otherwise.
unsigned com_number(const char *name) {
    if (strncasecmp(name, "COM", 3) != 0) return 0;
    const char *digits = name + 3;
    size_t count = strspn(digits, "0123456789");
    if (count == 0 || count > 3 || digits[count] != '\0') return 0;
    unsigned n = 0;
    for (size_t i = 0; i < count; ++i) n = n * 10 + unsigned(digits[i] - '0');
    return n <= kMaxComNumber ? n : 0;
}

// A wait in ms as poll() takes it.
int poll_timeout(uint64_t ms) {
    return ms > INT_MAX ? INT_MAX : int(ms);
}

// Waits until `fd` has input, for at most `budget` ms counted from `start`.
// Input already there is seen even when no time is left. *events receives
// the poll events (0 when the time ran out); a failed wait gives a status.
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

// Reads what is there, up to `want - *got` bytes, after a wait that gave
// `events`. A port that hung up and has nothing left is a read failure.
kox_errcode read_available(int fd, short events, uint8_t *buf, uint32_t want, uint32_t *got) {
    for (;;) {
        ssize_t n = read(fd, buf + *got, want - *got);
        if (n > 0) {
            *got += uint32_t(n);
            return KOX_OK;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return KOX_ERR_READ_IO;
        return (events & POLLHUP) ? KOX_ERR_READ_IO : KOX_OK;
    }
}

// One chunk: the first byte within `first_timeout` ms, then no gap above the
// inter-byte timeout and at most inter-byte timeout x (want - 1) ms for the
// rest. *got receives the number of bytes read, 0 up to `want`.
kox_errcode read_chunk(const Rs232 *r, uint8_t *buf, uint32_t want, uint32_t first_timeout,
                       uint32_t *got) {
    *got = 0;
    uint32_t start = kox_get_time();
    short events = 0;
    while (*got == 0) {
        kox_errcode rc = wait_input(r->port, start, first_timeout, &events);
        if (rc != KOX_OK) return rc;
        if (!events) return KOX_OK;
        rc = read_available(r->port, events, buf, want, got);
        if (rc != KOX_OK) return rc;
    }
    uint32_t rest_start = kox_get_time();
    uint64_t total = uint64_t(r->interbyte_timeout) * (want - 1);
    while (*got < want) {
        uint32_t now = kox_get_time();
        uint32_t used = now - rest_start;
        if (used >= total) break;
        uint64_t gap = total - used;
        if (gap > r->interbyte_timeout) gap = r->interbyte_timeout;
        kox_errcode rc = wait_input(r->port, now, gap, &events);
        if (rc != KOX_OK) return rc;
        if (!events) break;
        rc = read_available(r->port, events, buf, want, got);
        if (rc != KOX_OK) return rc;
    }
    return KOX_OK;
}

kox_errcode rs232_open(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    io::clear(&r->os_error);
    int fd = serial::open_exclusive(r->port_path);
    if (fd < 0) {
        io::record(&r->os_error, errno, r->port_path);
        return KOX_ERR_OPEN_IO;
    }
    if (!serial::configure_raw(fd, r->baud_rate, r->parity)) {
        io::record(&r->os_error, errno, r->port_path);
        serial::close_port(fd);
        return KOX_ERR_OPEN_IO;
    }
    serial::assert_dtr(fd);
    r->port = fd;
    return KOX_OK;
}

kox_errcode rs232_close(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    serial::close_port(r->port);
    r->port = -1;
    return KOX_OK;
}

kox_errcode rs232_send_frame(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    const uint8_t *data = p->send_frm.data;
    uint32_t len = p->send_frm.len, written = 0;
    uint32_t start = kox_get_time();
    uint64_t budget = uint64_t(kWriteMsPerByte) * len;
    while (written < len) {
        ssize_t n = write(r->port, data + written, len - written);
        if (n > 0) {
            written += uint32_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return KOX_ERR_WRITE_IO;
        uint32_t elapsed = kox_get_time() - start;
        if (elapsed >= budget) return KOX_ERR_WRITE_IO;
        uint64_t left = budget - elapsed;
        pollfd pfd{r->port, POLLOUT, 0};
        if (poll(&pfd, 1, poll_timeout(left)) < 0 && errno != EINTR) return KOX_ERR_WRITE_IO;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) return KOX_ERR_WRITE_IO;
    }
    return KOX_OK;
}

kox_errcode rs232_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                             void *context) {
    Rs232 *r = rs232_of(p);
    p->recv_time = 0;
    bool first = true;
    for (;;) {
        int need = checker(&p->recv_frm, context);
        if (need == 0) return KOX_OK;
        if (need < 0) return KOX_ERR_PAYLOAD_FORMAT;
        uint8_t *room = kox_frame_write_buf(&p->recv_frm, uint32_t(need));
        if (!room) return KOX_ERR_OUT_OF_MEMORY;
        uint32_t start = kox_get_time();
        uint32_t first_timeout = p->recv_time <= timeout ? timeout - p->recv_time : 0;
        uint32_t got = 0;
        kox_errcode rc = read_chunk(r, room, uint32_t(need), first_timeout, &got);
        p->recv_time += kox_get_time() - start;
        if (rc != KOX_OK) return rc;
        if (got == 0 && first) {
            p->recv_time = timeout;
            return KOX_ERR_TIMEOUT;
        }
        if (got < uint32_t(need)) return KOX_ERR_FRAMEFORMAT;
        first = false;
    }
}

kox_errcode rs232_flush(kox_protocol *p) {
    Rs232 *r = rs232_of(p);
    uint8_t scratch[kFlushBlock];
    for (;;) {
        ssize_t n = read(r->port, scratch, sizeof scratch);
        if (n < 0 && errno == EINTR) continue;
        if (g_flush_observer) g_flush_observer(long(n < 0 ? 0 : n));
        if (n < ssize_t(sizeof scratch)) return KOX_OK;
    }
}

kox_errcode rs232_get_id(kox_protocol *p, const char **kind, kox_frame *id) {
    const char *path = rs232_of(p)->port_path;
    kox_frame_write_start(id);
    size_t n = strlen(path);
    auto *out = reinterpret_cast<char *>(kox_frame_write_buf(id, uint32_t(n + 1)));
    if (!out) return KOX_ERR_OUT_OF_MEMORY;
    size_t k = 0;
    for (const char *c = path; *c; ++c) {
        if (*c == '/' || *c == '\\') {
            k = 0;
            continue;
        }
        char ch = *c;
        out[k++] = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    }
    out[k] = '\0';
    id->len = uint32_t(k + 1);
    *kind = kKind;
    return KOX_OK;
}

kox_errcode rs232_destroy(kox_protocol *p) {
    mem_free(rs232_of(p)->port_path);
    kox_protocol_free(p);
    return KOX_OK;
}

} // namespace

char *device_path_of(const char *name) {
    if (strncmp(name, kDevicePrefix, kDevicePrefixLength) == 0) name += kDevicePrefixLength;
    if (name[0] == '/') return copy_text("", name);
    if (unsigned n = com_number(name)) {
        char tty[16];
        snprintf(tty, sizeof tty, "ttyS%u", n - 1);
        return copy_text("/dev/", tty);
    }
    return copy_text("/dev/", name);
}

void set_flush_observer(void (*observer)(long count)) {
    g_flush_observer = observer;
}

} // namespace kox::rs232

using kox::rs232::Rs232;

KOX_API kox_protocol *kox_create_rs232(const char *port, uint32_t baud_rate, char parity) {
    if (!port || (parity != 'N' && parity != 'O' && parity != 'E')) return nullptr;
    Rs232 *r = kox::layer_new<Rs232>(KOX_PROTOCOL_RS232);
    if (!r) return nullptr;
    r->port_path = kox::rs232::device_path_of(port);
    if (!r->port_path) {
        kox_protocol_free(&r->proto);
        return nullptr;
    }
    r->baud_rate = baud_rate;
    r->parity = parity;
    r->port = -1;
    r->interbyte_timeout = KOX_RS232_DEFAULT_INTERBYTE_TIMEOUT;
    kox_protocol *p = &r->proto;
    p->open = kox::rs232::rs232_open;
    p->close = kox::rs232::rs232_close;
    p->send_frame = kox::rs232::rs232_send_frame;
    p->recv_frame = kox::rs232::rs232_recv_frame;
    p->flush = kox::rs232::rs232_flush;
    p->destroy = kox::rs232::rs232_destroy;
    p->get_id = kox::rs232::rs232_get_id;
    return p;
}

KOX_API kox_errcode kox_set_rs232_interbyte_timeout(kox_protocol *p, uint32_t timeout_ms) {
    kox_protocol *q = kox::find_protocol(p, KOX_PROTOCOL_RS232, KOX_LAYER_IO);
    if (!q || q->protocol_id != KOX_PROTOCOL_RS232) return KOX_ERR_INVALID_API_CALL;
    kox::layer_of<Rs232>(q)->interbyte_timeout = timeout_ms;
    return KOX_OK;
}
