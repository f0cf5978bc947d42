// The serial-port service on Windows: a synchronous port handle opened
// without sharing, the line set through its DCB, and the serial timeout
// model in place of poll(). What the driver holds is asked of
// ClearCommError and read in one ReadFile, which returns at once since the
// bytes are there; a wait for input is a read of one byte under the
// timeouts "return once a byte is there, else after the time left" (wine
// returns early only when the read is satisfied, so it asks for one). That
// byte waits in the port's buffer for the next read. The timeouts are set
// only when the time to wait changes.
#include "io/serial_line.h"

#include "core/alloc.h"
#include "kox_host.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace kox::serial {

struct WinPort {
    HANDLE handle;
    COMMTIMEOUTS timeouts; // in force on the handle
    bool holds_byte;       // a wait read `held`, not yet handed out
    uint8_t held;
};

namespace {

constexpr Events kInput = 1;
// Driver queue sizes asked for: the readers' frames are short, and a small
// input queue keeps what a broken exchange leaves behind small.
constexpr DWORD kQueueSize = 64;
constexpr char kEventChar = 0x0A;
// The longest total timeout the model takes for "any byte, else after
// this long" (MAXDWORD itself means something else there).
constexpr DWORD kLongestWait = MAXDWORD - 1;

constexpr COMMTIMEOUTS kIdle{MAXDWORD, 0, 0, 0, 0};

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return EBUSY; // another program holds the port
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return EINVAL;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
        return ENOTTY;
    default:
        return EIO;
    }
}

bool same(const COMMTIMEOUTS &a, const COMMTIMEOUTS &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool use_timeouts(WinPort *port, COMMTIMEOUTS t) {
    if (same(port->timeouts, t)) return true;
    if (!SetCommTimeouts(port->handle, &t)) return false;
    port->timeouts = t;
    return true;
}

// Read timeouts for one wait of `ms` (at least 1), the write timeouts kept.
COMMTIMEOUTS waiting(const WinPort *port, uint64_t ms) {
    COMMTIMEOUTS t = port->timeouts;
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = MAXDWORD;
    t.ReadTotalTimeoutConstant = DWORD(std::min<uint64_t>(ms, kLongestWait));
    return t;
}

// The bytes the driver holds; false when the port failed.
bool queued(const WinPort *port, DWORD *count) {
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port->handle, &errors, &status)) return false;
    *count = status.cbInQue;
    return true;
}

// Reads what the driver holds, as much as fits `room`, without waiting.
bool read_queued(WinPort *port, std::span<uint8_t> room, uint32_t *n) {
    DWORD count = 0;
    *n = 0;
    if (room.empty()) return true;
    if (!queued(port, &count)) return false;
    if (count == 0) return true;
    DWORD got = 0;
    DWORD ask = DWORD(std::min<size_t>(count, room.size()));
    if (!ReadFile(port->handle, room.data(), ask, &got, nullptr)) return false;
    *n = got;
    return true;
}

} // namespace

bool assign_device_path(OwnedText &path, const char *name) {
    return path.assign({"\\\\.\\", without_device_prefix(name)});
}

Port open_exclusive(const char *path) {
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0 /* no sharing: exclusive */,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errno_of(GetLastError());
        return kNoPort;
    }
    void *room = mem_calloc(sizeof(WinPort));
    if (!room) {
        CloseHandle(h);
        errno = ENOMEM;
        return kNoPort;
    }
    auto *port = new (room) WinPort{};
    port->handle = h;
    // What the handle has now is unknown: the first use sets it.
    std::memset(&port->timeouts, 0xFF, sizeof port->timeouts);
    return port;
}

bool configure_raw(Port port, uint32_t baud, char parity) {
    (void)SetupComm(port->handle, kQueueSize, kQueueSize);
    (void)use_timeouts(port, kIdle);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    (void)GetCommState(port->handle, &dcb);
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.StopBits = ONESTOPBIT;
    dcb.Parity = parity == 'E' ? EVENPARITY : parity == 'O' ? ODDPARITY : NOPARITY;
    dcb.fBinary = TRUE;
    dcb.fParity = TRUE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // No software flow control: XON/XOFF would swallow the bytes 0x11 and
    // 0x13 of binary frames. Hardware flow control stays as it is.
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.EvtChar = kEventChar;
    if (SetCommState(port->handle, &dcb)) return true;
    errno = errno_of(GetLastError());
    return false;
}

void assert_dtr(Port port) {
    (void)EscapeCommFunction(port->handle, SETDTR);
}

void close_port(Port port) {
    if (port == kNoPort) return;
    CloseHandle(port->handle);
    port->~WinPort();
    mem_free(port);
}

kox_errcode wait_input(Port port, uint32_t start, uint64_t budget, Events *events) {
    *events = 0;
    for (;;) {
        if (port->holds_byte) {
            *events = kInput;
            return KOX_OK;
        }
        uint32_t elapsed = kox_get_time() - start;
        uint64_t left = elapsed < budget ? budget - elapsed : 0;
        if (left == 0) {
            // No time to wait: only what is there already.
            DWORD count = 0;
            if (!queued(port, &count)) return KOX_ERR_WAIT_IO;
            if (count > 0) *events = kInput;
            return KOX_OK;
        }
        // A byte that is there already ends the read at once.
        if (!use_timeouts(port, waiting(port, left))) return KOX_ERR_WAIT_IO;
        DWORD got = 0;
        if (!ReadFile(port->handle, &port->held, 1, &got, nullptr)) return KOX_ERR_READ_IO;
        port->holds_byte = got == 1;
        // Nothing within the time: the loop head decides whether time is up.
    }
}

kox_errcode read_some(Port port, Events, std::span<uint8_t> room, uint32_t *n) {
    *n = 0;
    if (room.empty()) return KOX_OK;
    uint32_t taken = 0;
    if (port->holds_byte) {
        room[0] = port->held;
        port->holds_byte = false;
        taken = 1;
    }
    uint32_t got = 0;
    bool ok = read_queued(port, room.subspan(taken), &got);
    *n = taken + got;
    return ok || *n ? KOX_OK : KOX_ERR_READ_IO;
}

kox_errcode write_all(Port port, std::span<const uint8_t> bytes, uint32_t start, uint64_t budget) {
    if (bytes.empty()) return KOX_OK;
    uint32_t elapsed = kox_get_time() - start;
    if (elapsed >= budget) return KOX_ERR_WRITE_IO;
    COMMTIMEOUTS t = port->timeouts;
    t.WriteTotalTimeoutMultiplier = 0;
    t.WriteTotalTimeoutConstant = DWORD(std::min<uint64_t>(budget - elapsed, kLongestWait));
    if (!use_timeouts(port, t)) return KOX_ERR_WRITE_IO;
    DWORD written = 0;
    if (!WriteFile(port->handle, bytes.data(), DWORD(bytes.size()), &written, nullptr))
        return KOX_ERR_WRITE_IO;
    return written == bytes.size() ? KOX_OK : KOX_ERR_WRITE_IO;
}

} // namespace kox::serial
