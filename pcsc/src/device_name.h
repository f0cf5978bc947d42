// The device names pcscd hands to the handler: connection strings
// (kox_connection.h), read by kox_parse_connection, in these forms:
//
//   /dev/ttyUSB0               serial reader at 115200 bit/s, no parity
//   /dev/ttyUSB0:57600         at another bit rate
//   /dev/ttyUSB0:57600:E       and parity (N, E or O)
//   serial:/dev/ttyUSB0[:57600[:E]]  the same with the prefix
//   usb:12345678               USB reader with this serial number (0 or none: the only one)
//   usb:7a3c/03e8:libudev:0:/dev/bus/usb/001/005
//                              what pcscd's hotplug passes for a USB reader; the
//                              serial number is read from sysfs
//
// Serial names come from reader.conf.d, USB names from the hotplug bundle.
// A key never travels in a device name: it comes from the handler's
// configuration file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kox::ifd {

inline constexpr uint32_t kDefaultBaud = 115200;

struct DeviceName {
    enum class Kind { Serial, Usb };
    Kind kind = Kind::Serial;
    std::string path; // serial: the tty; USB hotplug: /dev/bus/usb/BBB/DDD
    uint32_t baud = kDefaultBaud;
    char parity = 'N';
    int64_t usb_serial = 0; // USB: 0 until resolved, meaning "the only reader"
};

// Nullopt for a name of none of the forms of a connection string.
std::optional<DeviceName> parse_device_name(std::string_view text);

// Serial number of the USB device at /dev/bus/usb/BBB/DDD, read from the
// device's "serial" attribute under `sysfs_root` (normally
// /sys/bus/usb/devices); 0 when it cannot be found or is not a number.
int64_t usb_serial_from_sysfs(const std::string &bus_path, const std::string &sysfs_root);

} // namespace kox::ifd
