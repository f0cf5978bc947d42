// The handler's configuration file: which readers talk through the secure
// channel, at which level, and where each one's key lies.
//
//   # settings before any "device" line apply to every reader
//   secure_level 1
//   key_file /etc/kox/reader.key
//   # settings for one device name, exactly as pcscd passes it
//   device /dev/ttyUSB0:115200
//   secure_level 2
//   key_file /etc/kox/desk-reader.key
//   mac_only yes
//   no_auth no
//   log /var/log/kox-ifd
//
// `log` names the directory (an absolute path) for the traffic log of the
// reader's stack; without it the handler writes no log at all, whatever
// the library's KOX_LOGS default would do.
//
// The file is read from $KOX_IFD_CONFIG, else from the installed default. It
// must not be writable by others, and a key file (32 hex digits) must be a
// regular file of the daemon's user that nobody else may read: a key is
// never taken from a device name or the command line.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kox::ifd {

struct ReaderSettings {
    int secure_level = 0; // 0: no secure channel
    std::string key_file;
    uint32_t secure_flags = 0; // KOX_SECURE_MAC_ONLY, KOX_SECURE_NO_AUTH
    std::string log_dir;       // empty: no traffic log
};

enum class ConfigStatus { Ok, Missing, Unsafe, Malformed };

struct ConfigResult {
    ConfigStatus status = ConfigStatus::Ok;
    ReaderSettings settings;
    std::string problem; // what was wrong, for the daemon's log
};

// Settings of `device_name` from the file at `path`. A missing file gives
// the defaults (no secure channel) with status Missing.
ConfigResult load_reader_settings(const std::string &path, const std::string &device_name);

// Path of the configuration file: $KOX_IFD_CONFIG or `fallback`.
std::string config_path(const char *fallback);

using Key = std::array<uint8_t, 16>;

// Reads a key file (see above). Nullopt, with `problem` set, when the file
// is missing, not a regular file, not the caller's, readable by others or
// not 32 hex digits.
std::optional<Key> read_key_file(const std::string &path, std::string &problem);

} // namespace kox::ifd
