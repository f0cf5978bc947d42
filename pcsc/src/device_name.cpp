#include "device_name.h"

#include <charconv>
#include <dirent.h>
#include <fstream>

namespace kox::ifd {
namespace {

template <typename T>
std::optional<T> parse_number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<DeviceName> parse_serial(std::string_view text) {
    DeviceName name;
    const size_t colon = text.find(':');
    name.path = std::string(text.substr(0, colon));
    if (name.path.size() < 2) return std::nullopt;
    if (colon == std::string_view::npos) return name;
    std::string_view rest = text.substr(colon + 1);
    const size_t second = rest.find(':');
    auto baud = parse_number<uint32_t>(rest.substr(0, second));
    if (!baud || *baud == 0) return std::nullopt;
    name.baud = *baud;
    if (second == std::string_view::npos) return name;
    std::string_view parity = rest.substr(second + 1);
    if (parity != "N" && parity != "E" && parity != "O") return std::nullopt;
    name.parity = parity[0];
    return name;
}

// usb:VVVV/PPPP:libudev:N:/dev/bus/usb/BBB/DDD
std::optional<DeviceName> parse_hotplug(std::string_view rest) {
    const size_t path_at = rest.find(":/dev/bus/usb/");
    if (path_at == std::string_view::npos || rest.find(":libudev:") == std::string_view::npos)
        return std::nullopt;
    DeviceName name;
    name.kind = DeviceName::Kind::Usb;
    name.path = std::string(rest.substr(path_at + 1));
    return name;
}

std::optional<DeviceName> parse_usb(std::string_view rest) {
    if (auto serial = parse_number<int64_t>(rest)) {
        if (*serial < 0) return std::nullopt;
        DeviceName name;
        name.kind = DeviceName::Kind::Usb;
        name.usb_serial = *serial;
        return name;
    }
    return parse_hotplug(rest);
}

std::string read_attribute(const std::string &dir, const char *attribute) {
    std::ifstream in(dir + "/" + attribute);
    std::string value;
    std::getline(in, value);
    return value;
}

} // namespace

std::optional<DeviceName> parse_device_name(std::string_view text) {
    constexpr std::string_view kUsb = "usb:";
    if (text.starts_with(kUsb)) return parse_usb(text.substr(kUsb.size()));
    if (text.starts_with("/")) return parse_serial(text);
    return std::nullopt;
}

int64_t usb_serial_from_sysfs(const std::string &bus_path, const std::string &sysfs_root) {
    // /dev/bus/usb/BBB/DDD: bus and device numbers, matched against busnum
    // and devnum of every USB device in sysfs.
    const size_t slash = bus_path.rfind('/');
    if (slash == std::string::npos || slash < 4) return 0;
    const size_t bus_slash = bus_path.rfind('/', slash - 1);
    auto bus = parse_number<unsigned>(bus_path.substr(bus_slash + 1, slash - bus_slash - 1));
    auto dev = parse_number<unsigned>(bus_path.substr(slash + 1));
    if (!bus || !dev) return 0;
    DIR *dir = opendir(sysfs_root.c_str());
    if (!dir) return 0;
    int64_t serial = 0;
    while (dirent *entry = readdir(dir)) {
        const std::string device = sysfs_root + "/" + entry->d_name;
        if (parse_number<unsigned>(read_attribute(device, "busnum")) != bus ||
            parse_number<unsigned>(read_attribute(device, "devnum")) != dev)
            continue;
        serial = parse_number<int64_t>(read_attribute(device, "serial")).value_or(0);
        break;
    }
    closedir(dir);
    return serial < 0 ? 0 : serial;
}

} // namespace kox::ifd
