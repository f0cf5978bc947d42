/*
 * Turns a device name into its connection fields and, for a USB bus path, looks up the matching
 * serial number in sysfs. Both number sources, path parts and attribute files, go through the same
 * strict parser, so text that is not entirely a number counts as no value.
 */
#include "device_name.h"

#include "kox_connection.h"

#include <charconv>
#include <dirent.h>
#include <fstream>

namespace kox::ifd {
namespace {

template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing characters: "005" gives 5, "5x" gives nothing.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::string read_attribute(const std::string &dir, const char *attribute) {
    // An attribute that cannot be opened reads as an empty string, which parse_number refuses.
    std::ifstream in(dir + "/" + attribute);
    std::string value;
    std::getline(in, value);
    return value;
}

} // namespace

std::optional<DeviceName> parse_device_name(std::string_view text) {
    kox_connection c;
    if (kox_parse_connection(std::string(text).c_str(), &c) != KOX_OK) return std::nullopt;
    DeviceName name;
    name.kind = c.kind == KOX_CONNECTION_USB ? DeviceName::Kind::Usb : DeviceName::Kind::Serial;
    name.path = c.path;
    name.baud = c.baud;
    name.parity = c.parity;
    name.usb_serial = c.usb_serial;
    return name;
}

int64_t usb_serial_from_sysfs(const std::string &bus_path, const std::string &sysfs_root) {
    // /dev/bus/usb/BBB/DDD: bus and device numbers, matched against busnum
    // and devnum of every USB device in sysfs.
    const size_t slash = bus_path.rfind('/');
    if (slash == std::string::npos || slash < 4) return 0;
    // For /dev/bus/usb/001/005 the slashes are at 12 and 16, giving bus 1 and device 5.
    const size_t bus_slash = bus_path.rfind('/', slash - 1);
    auto bus = parse_number<unsigned>(bus_path.substr(bus_slash + 1, slash - bus_slash - 1));
    auto dev = parse_number<unsigned>(bus_path.substr(slash + 1));
    if (!bus || !dev) return 0;
    DIR *dir = opendir(sysfs_root.c_str());
    if (!dir) return 0;
    int64_t serial = 0;
    while (dirent *entry = readdir(dir)) {
        const std::string device = sysfs_root + "/" + entry->d_name;
        // Entries without these attributes yield nullopt, which never equals the parsed numbers,
        // so they are skipped.
        if (parse_number<unsigned>(read_attribute(device, "busnum")) != bus ||
            parse_number<unsigned>(read_attribute(device, "devnum")) != dev)
            continue;
        serial = parse_number<int64_t>(read_attribute(device, "serial")).value_or(0);
        break;
    }
    closedir(dir);
    // A negative number would not be a usable serial, so it becomes 0, the unresolved value.
    return serial < 0 ? 0 : serial;
}

} // namespace kox::ifd
