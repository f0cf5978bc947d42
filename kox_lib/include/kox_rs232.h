/**
 * @file
 * Serial (RS232) transport.
 *
 * Carries wire frames over a serial port as a plain byte stream. Put the
 * object at layer 1 of a stack with kox_set_io().
 *
 * Port names become device paths as follows (a leading "\\.\" is dropped
 * first):
 *   "/dev/ttyUSB0", any name starting with '/'   -> used as given
 *   "COM1" ... "COM256" (any letter case)        -> "/dev/ttyS0" ... "/dev/ttyS255"
 *   any other name, e.g. "ttyUSB0", "pts/3"      -> "/dev/" + name
 * kox_get_io_id() gives the kind "RS232" and the last component of that
 * path in upper case ("/dev/ttyUSB0" -> "TTYUSB0", "COM3" -> "TTYS2").
 *
 * kox_open() takes the port exclusively (an advisory lock that every opener
 * of this library honours, and TIOCEXCL) and sets a raw binary line: 8 data
 * bits, 1 stop bit, the parity given (bytes failing the parity check are
 * discarded), no software flow control, the bit rate exactly as given;
 * hardware flow control stays as the port has it; DTR is asserted. It answers
 * KOX_ERR_OPEN_IO when the port cannot be opened, is held by another
 * opener, or refuses the settings.
 *
 * Receiving waits up to the receive timeout for the first byte of each piece
 * the frame checker asks for, then at most the inter-byte timeout between
 * bytes, and the whole receive at most the receive timeout + 2 x the line
 * time of the frame's bytes + one inter-byte timeout (line time: 10 bits per
 * byte, 11 with parity, at the bit rate). Bytes are read as they come, in
 * one go; what arrives beyond a frame is kept for the next receive and
 * discarded when the next frame is sent. Results: KOX_ERR_TIMEOUT (nothing
 * came; recv_time is the timeout), KOX_ERR_FRAMEFORMAT (a frame began but
 * stopped), KOX_ERR_READ_IO or KOX_ERR_WAIT_IO (the port failed or went
 * away). Sending answers KOX_ERR_WRITE_IO when the frame could not be
 * written within 10 ms per byte, or within 2 x its line time + one inter-byte
 * timeout if that is shorter.
 *
 * kox_flush() discards what the port holds. Once frames have been sent since
 * the line was last in step (the reader protocol layer flushes after an
 * abandoned or broken command and after a break), it also resynchronises
 * the line with a barrier command (kox_cmd.h): KOX_ERR_CMD_TIMEOUT when the
 * reader answered none within 3 s. Every send first discards what the port
 * holds.
 * kox_recv_any_frame() is not offered (KOX_ERR_NOT_IMPLEMENTED).
 */
#ifndef KOX_RS232_H
#define KOX_RS232_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** Inter-byte timeout of a new RS232 object, in ms. */
#define KOX_RS232_DEFAULT_INTERBYTE_TIMEOUT 20u

/** New, closed RS232 transport for `port` at `baud_rate` bit/s with parity
 * 'N', 'O' or 'E' (upper case only). The port is not touched until
 * kox_open(). NULL for a NULL port, a bit rate of 0 (which a UART takes as
 * hang-up), another parity letter, or short memory.
 * Free with kox_destroy(). */
KOX_API kox_protocol *kox_create_rs232(const char *port, uint32_t baud_rate, char parity);

/** Sets the inter-byte timeout (ms) of an RS232 object, or of the RS232 object
 * at layer 1 of composite `p`; it applies from the next read, open or not.
 * KOX_ERR_INVALID_API_CALL for NULL, any other kind of object, or a
 * composite whose layer 1 is a placeholder or another transport. */
KOX_API kox_errcode kox_set_rs232_interbyte_timeout(kox_protocol *p, uint32_t timeout_ms);

KOX_END_DECLS

#endif
