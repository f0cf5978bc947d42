// Binding of the Linux serial-line interface (termios2, modem lines, file
// locks) used by the RS232 transport. Plain C types only, so that callers
// need none of the conflicting termios headers.
#pragma once

#include <cstdint>

namespace kox::serial {

// Line settings as a program sees them through TCGETS2.
struct LineView {
    uint32_t iflag, oflag, cflag, lflag;
    uint32_t ispeed, ospeed;
    uint8_t vmin, vtime;
};

// Opens `path` for reading and writing without becoming its controlling
// terminal, non-blocking, and takes it exclusively (advisory flock plus
// TIOCEXCL). -1 when it cannot be opened or someone else holds it; errno
// then says why (EBUSY for a port locked by another opener).
int open_exclusive(const char *path);
// Raw binary line: 8 data bits, 1 stop bit, `parity` ('N', 'O', 'E') with
// input parity checking, no software flow control, no translation, no line
// discipline, `baud` bit/s exactly (BOTHER where no Bnnn constant exists).
// Hardware flow control stays as it is. False when the settings cannot be
// read or written; errno then says why (ENOTTY: not a terminal).
bool configure_raw(int fd, uint32_t baud, char parity);
// Asserts DTR; the result is not reported (pseudo-terminals have no modem
// lines).
void assert_dtr(int fd);
// Gives up exclusivity and closes.
void close_port(int fd);
// Reads the line settings; false on failure.
bool read_line(int fd, LineView *out);

} // namespace kox::serial
