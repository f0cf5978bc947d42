#include "host/private_file.h"

#include "host/paths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kox::host {
namespace {

constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kOthersBits = 077;

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Accepts an opened component when it is ours and of the expected kind;
// takes away what others may do with it.
bool accept_own(int fd, bool directory) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid()) return false;
    if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
    if ((st.st_mode & kOthersBits) == 0) return true;
    return fchmod(fd, directory ? kPrivateDir : kPrivateFile) == 0;
}

int open_directory_below(int dir, const char *name, bool create) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(dir, name, kFlags);
    if (fd < 0 && errno == ENOENT && create) {
        if (mkdirat(dir, name, kPrivateDir) != 0 && errno != EEXIST) return -1;
        fd = openat(dir, name, kFlags);
    }
    if (fd >= 0 && !accept_own(fd, true)) {
        close(fd);
        return -1;
    }
    return fd;
}

// The trusted directory, made with its parents when asked and missing.
int open_trusted(const char *dir, bool create) {
    if (!*dir) return AT_FDCWD;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = open(dir, kFlags);
    if (fd < 0 && errno == ENOENT && create && create_directories(dir, kPrivateDir))
        fd = open(dir, kFlags);
    return fd;
}

void close_dir(int fd) {
    if (fd >= 0) close(fd);
}

} // namespace

int open_private_file(const char *path, size_t trusted_len, bool create_dirs) {
    char text[kMaxPath];
    size_t len = strnlen(path, kMaxPath);
    if (len == 0 || len >= kMaxPath || trusted_len >= len) return -1;
    std::memcpy(text, path, len + 1);
    text[trusted_len] = '\0';
    int dir = open_trusted(text, create_dirs);
    if (dir < 0 && dir != AT_FDCWD) return -1;
    char *name = text + trusted_len;
    std::memcpy(name, path + trusted_len, len - trusted_len + 1);
    for (char *c = name; *c; ++c) {
        if (!is_separator(*c)) continue;
        *c = '\0';
        if (c != name) {
            int next = open_directory_below(dir, name, create_dirs);
            close_dir(dir);
            if (next < 0) return -1;
            dir = next;
        }
        name = c + 1;
    }
    // O_NONBLOCK: a FIFO planted at the path must not hold up the program
    // until it is refused below.
    int fd = openat(dir, name, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                    kPrivateFile);
    close_dir(dir);
    if (fd < 0) return -1;
    if (!accept_own(fd, false)) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace kox::host
