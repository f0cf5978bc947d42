// The serial-port service the RS232 transport uses, one file per platform
// (serial_line_<platform>.cpp): opening, line settings, waiting for input,
// reading and writing. Plain types only, so that callers need none of the
// platform's headers (on Linux they conflict: termios2 against glibc's).
#pragma once

#include "core/owned_text.h"
#include "kox_errcode.h"

#include <cstdint>
#include <span>

namespace kox::serial {

#ifdef _WIN32
struct WinPort; // the port's handle and what the binding keeps with it
using Port = WinPort *;
inline constexpr WinPort *kNoPort = nullptr;
#else
using Port = int; // a file descriptor
inline constexpr Port kNoPort = -1;
#endif

// What a wait for input saw; 0: nothing came.
using Events = short;

// Sets `path` to the device path on this host for a port name (see
// kox_rs232.h); false when memory is short.
bool assign_device_path(OwnedText &path, const char *name);
// The n of a name "COMn" (any letter case), 1..256; 0 otherwise.
unsigned com_number(const char *name);
// The name without a leading "\\.\" (the four characters \.\ ...).
const char *without_device_prefix(const char *name);

// Line settings as a program sees them through TCGETS2.
struct LineView {
    uint32_t iflag, oflag, cflag, lflag;
    uint32_t ispeed, ospeed;
    uint8_t vmin, vtime;
};

// Opens `path` for reading and writing, exclusively (Linux: without
// becoming its controlling terminal, non-blocking, flock plus TIOCEXCL;
// Windows: no sharing). kNoPort when it cannot be opened or someone else
// holds it; errno then says why (EBUSY for a port held by another opener).
Port open_exclusive(const char *path);
// Raw binary line: 8 data bits, 1 stop bit, `parity` ('N', 'O', 'E') with
// input parity checking, no software flow control, no translation, no line
// discipline, `baud` bit/s exactly (Linux: BOTHER where no Bnnn constant
// exists).
// Hardware flow control stays as it is. False when the settings cannot be
// read or written; errno then says why (ENOTTY: not a terminal).
bool configure_raw(Port port, uint32_t baud, char parity);
// Asserts DTR; the result is not reported (pseudo-terminals have no modem
// lines).
void assert_dtr(Port port);
// Gives up exclusivity and closes; nothing for kNoPort.
void close_port(Port port);
// Reads the line settings; false on failure (Linux only, for the tests).
bool read_line(int fd, LineView *out);

// Waits until `port` has input, for at most `budget` ms counted from `start`
// on kox_get_time() (UINT64_MAX: no limit). Input already there is seen even
// when no time is left. *events receives what the wait saw (0 when the time
// ran out); a failed wait gives a status.
kox_errcode wait_input(Port port, uint32_t start, uint64_t budget, Events *events);
// One read of what the driver holds into `room`, as much as fits, without
// waiting; *n the count, 0 when nothing is there. A port that hung up
// (`events` of a wait before) and has nothing left is a read failure.
kox_errcode read_some(Port port, Events events, std::span<uint8_t> room, uint32_t *n);
// Writes all of `bytes`, waiting while the driver takes no more, until
// `budget` ms from `start` are used up (then KOX_ERR_WRITE_IO).
kox_errcode write_all(Port port, std::span<const uint8_t> bytes, uint32_t start, uint64_t budget);

} // namespace kox::serial
