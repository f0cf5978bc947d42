// Connection strings (kox_connection.h): one grammar for every tool.
#include "kox_connection.h"

#include "kox_export.h"
#include "kox_rs232.h"
#include "kox_usb_hid.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace kox {
namespace {

// A serial string that names only a path, such as "/dev/ttyUSB0", opens at this bit rate with
// parity 'N'.
constexpr uint32_t kDefaultBaud = 115200;
constexpr std::string_view kSerialPrefix = "serial:";
constexpr std::string_view kUsbPrefix = "usb:";

// The whole text as a decimal number; `value` is left alone otherwise.
template <typename T> bool parse_decimal(std::string_view text, T &value) {
    // Reads into a local first, so the caller's default survives a failure. from_chars takes no
    // leading space or '+', stops at the first foreign character and reports overflow through
    // `ec`. Comparing `end` with the end of the text therefore refuses "9600x", and "4294967296"
    // fails for a 32-bit T.
    T read{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), read);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return false;
    value = read;
    return true;
}

bool put_path(std::string_view path, kox_connection &c) {
    // A path that fills the whole array is refused rather than cut, because the last byte is
    // needed for the terminator.
    if (path.empty() || path.size() >= sizeof c.path) return false;
    std::memcpy(c.path, path.data(), path.size());
    c.path[path.size()] = '\0';
    return true;
}

// PATH[:BAUD[:PARITY]]
bool parse_serial(std::string_view text, kox_connection &c) {
    // Traced for "/dev/ttyUSB0:9600:E": the colon at 12 ends the path, `rest` is "9600:E", its
    // colon at 4 ends the bit rate, and "E" remains as parity. Without a colon, substr(0, npos)
    // takes the whole text and the defaults stay. A trailing colon is an error, since the empty
    // field after it does not parse.
    c.kind = KOX_CONNECTION_SERIAL;
    size_t colon = text.find(':');
    if (!put_path(text.substr(0, colon), c)) return false;
    if (colon == std::string_view::npos) return true;
    std::string_view rest = text.substr(colon + 1);
    size_t second = rest.find(':');
    if (!parse_decimal(rest.substr(0, second), c.baud) || c.baud == 0) return false;
    if (second == std::string_view::npos) return true;
    std::string_view parity = rest.substr(second + 1);
    if (parity != "N" && parity != "E" && parity != "O") return false;
    c.parity = parity[0];
    return true;
}

// SERIAL, empty, or pcscd's VVVV/PPPP:libudev:N:/dev/bus/usb/BBB/DDD
bool parse_usb(std::string_view rest, kox_connection &c) {
    c.kind = KOX_CONNECTION_USB;
    // The serial number stays 0, which kox_create_usb_hid() takes as the only connected reader.
    if (rest.empty()) return true;
    if (parse_decimal(rest, c.usb_serial)) return c.usb_serial >= 0;
    size_t path_at = rest.find(":/dev/bus/usb/");
    if (path_at == std::string_view::npos || rest.find(":libudev:") == std::string_view::npos)
        return false;
    // The + 1 skips the colon before the path: "...:libudev:0:/dev/bus/usb/001/004" leaves
    // "/dev/bus/usb/001/004".
    return put_path(rest.substr(path_at + 1), c);
}

// The prefixes are tried before the bare forms. A port name without a leading '/', such as "COM3",
// is accepted only after "serial:".
bool parse(std::string_view text, kox_connection &c) {
    if (text.starts_with(kSerialPrefix)) return parse_serial(text.substr(kSerialPrefix.size()), c);
    if (text.starts_with(kUsbPrefix)) return parse_usb(text.substr(kUsbPrefix.size()), c);
    if (text == "usb") return parse_usb({}, c);
    // A leading '/' and a path of two characters at least: "/" alone names nothing.
    if (text.starts_with('/') && text.substr(0, text.find(':')).size() >= 2)
        return parse_serial(text, c);
    return false;
}

} // namespace
} // namespace kox

KOX_API kox_errcode kox_parse_connection(const char *text, kox_connection *out) {
    if (!out) return KOX_ERR_INVALID_API_CALL;
    *out = kox_connection{};
    // The defaults go in before parsing because the parsers write only the fields the text gives.
    // They may also have filled some of them before failing, so a failure resets the whole record.
    out->baud = kox::kDefaultBaud;
    out->parity = 'N';
    if (text && kox::parse(text, *out)) return KOX_OK;
    *out = kox_connection{};
    return KOX_ERR_INVALID_API_CALL;
}

KOX_API kox_errcode kox_create_connection(const char *text, kox_protocol **io) {
    if (!io) return KOX_ERR_INVALID_API_CALL;
    *io = nullptr;
    kox_connection c;
    kox_errcode rc = kox_parse_connection(text, &c);
    if (rc != KOX_OK) return rc;
    // A USB device path parses, but kox_create_usb_hid() selects a reader by serial number only,
    // so no transport can be made from it.
    if (c.kind == KOX_CONNECTION_USB && c.path[0] != '\0') return KOX_ERR_INVALID_API_CALL;
    *io = c.kind == KOX_CONNECTION_SERIAL ? kox_create_rs232(c.path, c.baud, c.parity)
                                          : kox_create_usb_hid(c.usb_serial);
    // The parser has already refused an empty path, a bit rate of 0 and other parity letters, so a
    // null object here means short memory.
    return *io ? KOX_OK : KOX_ERR_OUT_OF_MEMORY;
}
