/*
 * Reads a configuration file into the settings of one reader, and a key file into key bytes. Both
 * paths open the file through the same checked helper, judge owner and mode on the open
 * descriptor, and read with a size limit. Configuration text then goes line by line through
 * parse_config, which picks the section and hands each setting to apply_setting. Failures come
 * back with a text naming the path.
 */
#include "handler_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace kox::ifd {
namespace {

// A key file is tiny; anything larger is not one.
constexpr size_t kMaxKeyFileBytes = 256;

// Opens without following a link and without blocking on a FIFO; the
// descriptor's own status decides whether it is usable.
int open_checked(const std::string &path, struct stat &st, std::string &problem,
                 bool *missing = nullptr) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a file that does not exist counts as missing; a refused link or a permission error
        // makes load_reader_settings report Unsafe.
        if (missing) *missing = errno == ENOENT;
        problem = path + ": " + std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = path + ": not a regular file";
        close(fd);
        return -1;
    }
    return fd;
}

bool read_all(int fd, std::string &text, size_t limit) {
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buf, size_t(n));
        // Tested after appending, so the text can pass the limit by up to one buffer before the
        // read fails; exactly `limit` bytes are accepted.
        if (text.size() > limit) return false;
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Key> parse_key(const std::string &text) {
    Key key{};
    size_t digits = 0;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t' || c == '\r') continue;
        int v = hex_value(c);
        // Refuses a 33rd digit before it could index past byte 15.
        if (v < 0 || digits >= 32) return std::nullopt;
        // High digit first: "3A" makes the byte 0x03, then 0x3A.
        key[digits / 2] = uint8_t(key[digits / 2] << 4 | v);
        ++digits;
    }
    if (digits != 32) {
        explicit_bzero(key.data(), key.size());
        return std::nullopt;
    }
    return key;
}

bool parse_flag(const std::string &value, bool &flag) {
    if (value == "yes" || value == "1" || value == "true") return flag = true, true;
    if (value == "no" || value == "0" || value == "false") return flag = false, true;
    return false;
}

// Applies one "name value" line; false when it is not understood.
bool apply_setting(ReaderSettings &s, const std::string &name, const std::string &value) {
    if (name == "secure_level") {
        char *end = nullptr;
        long level = std::strtol(value.c_str(), &end, 10);
        // `*end` refuses trailing text such as "2x"; a number too big for long is clamped by
        // strtol and fails the range test.
        if (value.empty() || *end || level < 0 || level > 3) return false;
        s.secure_level = int(level);
        return true;
    }
    if (name == "key_file") return s.key_file = value, !value.empty();
    if (name == "log") return s.log_dir = value, value.front() == '/';
    bool flag = false;
    // Bit values of KOX_SECURE_MAC_ONLY and KOX_SECURE_NO_AUTH.
    const uint32_t bit = name == "mac_only" ? 1u : name == "no_auth" ? 2u : 0u;
    if (!bit || !parse_flag(value, flag)) return false;
    // Touches one bit only: mac_only yes and no_auth yes give 3, and a later mac_only no leaves 2.
    s.secure_flags = flag ? (s.secure_flags | bit) : (s.secure_flags & ~bit);
    return true;
}

ConfigResult parse_config(const std::string &text, const std::string &device_name) {
    ConfigResult result;
    ReaderSettings defaults;
    std::optional<ReaderSettings> mine;
    bool in_mine = false, in_other = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        std::istringstream words(line);
        std::string name, value, extra;
        words >> name >> value >> extra;
        if (name.empty() || name[0] == '#') continue;
        // Exactly two words are accepted, so a value cannot contain spaces and a comment needs its
        // own line.
        if (!extra.empty() || value.empty()) {
            result.status = ConfigStatus::Malformed;
            result.problem = "line " + std::to_string(number) + ": expected \"name value\"";
            return result;
        }
        if (name == "device") {
            in_mine = value == device_name;
            in_other = !in_mine;
            // The section starts from the settings given before the first device line. A second
            // section for the same device continues with the values already gathered, and later
            // lines override earlier ones.
            if (in_mine && !mine) mine = defaults;
            continue;
        }
        // Once a device line has been seen, one of the two flags is set, so the defaults no longer
        // change.
        ReaderSettings *target = in_mine ? &*mine : in_other ? nullptr : &defaults;
        ReaderSettings scratch;
        // Settings of other readers go to a scratch object: they have no effect, but a bad one
        // still rejects the whole file.
        if (!apply_setting(target ? *target : scratch, name, value)) {
            result.status = ConfigStatus::Malformed;
            result.problem = "line " + std::to_string(number) + ": bad setting \"" + name + "\"";
            return result;
        }
    }
    result.settings = mine ? *mine : defaults;
    return result;
}

} // namespace

std::string config_path(const char *fallback) {
    const char *env = std::getenv("KOX_IFD_CONFIG");
    // A variable that is set but empty counts as unset.
    return env && *env ? env : fallback;
}

ConfigResult load_reader_settings(const std::string &path, const std::string &device_name) {
    ConfigResult result;
    struct stat st {};
    bool missing = false;
    int fd = open_checked(path, st, result.problem, &missing);
    if (fd < 0) {
        result.status = missing ? ConfigStatus::Missing : ConfigStatus::Unsafe;
        return result;
    }
    std::string text;
    const bool read_ok = read_all(fd, text, 1 << 20);
    close(fd);
    // Root's files are accepted besides the daemon user's own: root with mode 0644 passes, 0664
    // does not. Tested before the read result, so Unsafe takes precedence over Malformed, and the
    // text is not parsed until both pass.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) || (st.st_uid != 0 && st.st_uid != geteuid())) {
        result.status = ConfigStatus::Unsafe;
        result.problem = path + ": writable by others or owned by another user";
        return result;
    }
    if (!read_ok) {
        result.status = ConfigStatus::Malformed;
        result.problem = path + ": cannot be read";
        return result;
    }
    result = parse_config(text, device_name);
    if (result.status == ConfigStatus::Malformed) result.problem = path + ": " + result.problem;
    return result;
}

std::optional<Key> read_key_file(const std::string &path, std::string &problem) {
    struct stat st {};
    int fd = open_checked(path, st, problem);
    if (fd < 0) return std::nullopt;
    // Stricter than for the configuration: any group or other permission bit refuses the file, so
    // 0640 fails, and root's ownership does not help a daemon running as another user.
    if (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO))) {
        close(fd);
        problem =
            path + ": must belong to the daemon's user and be unreadable by others (chmod 600)";
        return std::nullopt;
    }
    std::string text;
    // read_all stops at 256 bytes plus one 512-byte buffer at most, so the string never
    // reallocates and leaves no old copy of the key text behind that the wipe below would miss.
    text.reserve(kMaxKeyFileBytes + 512);
    const bool read_ok = read_all(fd, text, kMaxKeyFileBytes);
    close(fd);
    std::optional<Key> key = read_ok ? parse_key(text) : std::nullopt;
    explicit_bzero(text.data(), text.size());
    if (!key) problem = path + ": not a key of 32 hex digits";
    return key;
}

} // namespace kox::ifd
