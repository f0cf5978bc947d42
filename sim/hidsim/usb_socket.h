// What the virtual USB reader of kox-sim (--usb) and the preloadable hidapi
// stand-in share: where the sockets live, and the packets they exchange.
//
// Each virtual reader listens on a SOCK_SEQPACKET Unix socket
// <dir>/<serial number>.sock, in a directory of the user's own (mode 0700):
// $KOX_SIM_USB_DIR, else $XDG_RUNTIME_DIR/kox-sim-usb, else
// /tmp/kox-sim-usb-<uid>. One packet is one message:
//   reader -> host, first after connecting:  'D' descriptor (below)
//   host -> reader:  'W' + the output report as hid_write() gets it
//   reader -> host:  'R' + the input report as hid_read() delivers it
// Descriptor: 'D', vendor id, product id, usage page, usage (each two bytes,
// little-endian), then serial number, product and manufacturer strings as
// UTF-8, each ending with a NUL.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <sys/un.h>
#include <vector>

namespace hidsim::wire {

constexpr char kDescriptor = 'D';
constexpr char kOutputReport = 'W';
constexpr char kInputReport = 'R';
constexpr const char *kPathPrefix = "kox-sim:";
// Largest packet: a type byte and a 1023-byte report, with room to spare.
constexpr size_t kMaxPacket = 2048;

struct Descriptor {
    unsigned short vendor_id = 0;
    unsigned short product_id = 0;
    unsigned short usage_page = 0;
    unsigned short usage = 0;
    std::wstring serial_number;
    std::wstring product;
    std::wstring manufacturer;
};

// The socket directory for this user (not created).
std::string socket_dir();
// Creates the directory (mode 0700) or checks an existing one: it must be a
// directory of this user that nobody else can write or read. False otherwise.
bool prepare_socket_dir(const std::string &dir);
bool socket_dir_is_private(const std::string &dir);
// The address of the socket at `path`; false when the path is too long for one.
bool socket_address(const std::string &path, sockaddr_un &addr);

std::vector<uint8_t> encode(const Descriptor &d);
std::optional<Descriptor> decode(const uint8_t *data, size_t size);

std::string to_utf8(const std::wstring &text);
std::wstring from_utf8(const std::string &text);

} // namespace hidsim::wire
