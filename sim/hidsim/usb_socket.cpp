/*
 * Holds what both ends of the socket must agree on: the directory, the address and the descriptor
 * packet. encode() and decode() mirror each other field by field, so a change to one needs the
 * same change in the other. Text is held as wide strings and travels as NUL-terminated UTF-8, with
 * U+FFFD replacing what cannot be converted.
 */
#include "usb_socket.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace hidsim::wire {

std::string socket_dir() {
    // A variable that is set but empty counts as unset.
    if (const char *dir = getenv("KOX_SIM_USB_DIR"); dir && *dir) return dir;
    if (const char *run = getenv("XDG_RUNTIME_DIR"); run && *run)
        return std::string(run) + "/kox-sim-usb";
    return "/tmp/kox-sim-usb-" + std::to_string(getuid());
}

bool socket_dir_is_private(const std::string &dir) {
    struct stat st;
    // lstat() judges a symbolic link as itself, so a link to a suitable directory is still
    // refused.
    if (lstat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

bool prepare_socket_dir(const std::string &dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // A new directory passes the same check as one that was already there.
    return socket_dir_is_private(dir);
}

bool socket_address(const std::string &path, sockaddr_un &addr) {
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path that exactly fills the field is refused too, since the terminator needs a byte.
    if (path.size() >= sizeof addr.sun_path) return false;
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

namespace {
void put16(std::vector<uint8_t> &out, unsigned v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put_text(std::vector<uint8_t> &out, const std::wstring &text) {
    std::string utf8 = to_utf8(text);
    out.insert(out.end(), utf8.begin(), utf8.end());
    out.push_back(0);
}
} // namespace

std::vector<uint8_t> encode(const Descriptor &d) {
    std::vector<uint8_t> out{uint8_t(kDescriptor)};
    put16(out, d.vendor_id);
    put16(out, d.product_id);
    put16(out, d.usage_page);
    put16(out, d.usage);
    put_text(out, d.serial_number);
    put_text(out, d.product);
    put_text(out, d.manufacturer);
    return out;
}

std::optional<Descriptor> decode(const uint8_t *data, size_t size) {
    // Nine bytes are the type and four two-byte numbers; the strings start right after.
    if (size < 9 || data[0] != uint8_t(kDescriptor)) return std::nullopt;
    auto get16 = [&](size_t at) { return (unsigned short)(data[at] | data[at + 1] << 8); };
    Descriptor d;
    d.vendor_id = get16(1);
    d.product_id = get16(3);
    d.usage_page = get16(5);
    d.usage = get16(7);
    size_t at = 9;
    for (std::wstring *text : {&d.serial_number, &d.product, &d.manufacturer}) {
        size_t end = at;
        while (end < size && data[end] != 0) ++end;
        // A string that runs to the end without its NUL rejects the whole descriptor. Bytes after
        // the third string are ignored.
        if (end == size) return std::nullopt;
        *text = from_utf8(std::string(reinterpret_cast<const char *>(data + at), end - at));
        at = end + 1;
    }
    return d;
}

std::string to_utf8(const std::wstring &text) {
    std::string out;
    for (wchar_t wc : text) {
        // Viewed as unsigned, a negative wchar_t becomes a huge value and is caught by the range
        // test below.
        uint32_t c = std::bit_cast<std::make_unsigned_t<wchar_t>>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // For example, U+20AC becomes E2 82 AC.
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Malformed sequences give U+FFFD, one per bad byte.
std::wstring from_utf8(const std::string &text) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<uint8_t>(text[i]);
        // The lead byte's top bits give the number of continuation bytes. 9 marks a byte that
        // cannot start a sequence, such as a stray continuation byte.
        size_t extra = b < 0x80 ? 0 : b >> 5 == 6 ? 1 : b >> 4 == 14 ? 2 : b >> 3 == 30 ? 3 : 9;
        uint32_t c = extra == 0 ? b : extra == 1 ? b & 0x1F : extra == 2 ? b & 0x0F : b & 0x07;
        bool ok = extra <= 3;
        for (size_t k = 1; ok && k <= extra; ++k) {
            if (i + k >= text.size()) {
                ok = false;
                break;
            }
            auto cont = static_cast<uint8_t>(text[i + k]);
            if (cont >> 6 != 2) ok = false;
            c = c << 6 | (cont & 0x3F);
        }
        if (!ok) {
            out += L'\uFFFD';
            // Only the lead byte is skipped, so a valid character inside a broken sequence
            // survives: E2 82 41 gives two U+FFFD and then A.
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += extra + 1;
    }
    return out;
}

} // namespace hidsim::wire
