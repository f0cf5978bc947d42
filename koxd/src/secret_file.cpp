/*
 * Reads small secrets from disk. read_secret_file() checks the opened file's kind and mode, reads
 * it whole and strips the line ends; read_key_file() builds on it and turns hex digits into 16
 * bytes. On failure the caller gets a reason that names the path but not the contents.
 */
#include "secret_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koxd {
namespace {

// Longer than any password or key file; a bigger file is not one.
constexpr size_t kSecretFileMax = 4096;

// Writing through volatile keeps the compiler from dropping stores to memory that is not read
// again.
void wipe_bytes(void *p, size_t n) {
    volatile unsigned char *b = static_cast<volatile unsigned char *>(p);
    while (n--) *b++ = 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

} // namespace

// clear() alone would only reset the length and leave the bytes in the buffer.
void Secret::wipe() {
    wipe_bytes(text_.data(), text_.size());
    text_.clear();
}

std::optional<Secret> read_secret_file(const std::string &path, const std::string &what,
                                       std::string &error) {
    // Non-blocking, so that a FIFO cannot hold the open; anything but a
    // regular file is refused before it is read.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open " + what + " " + path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        error = what + " " + path + " is not a regular file";
        return std::nullopt;
    }
    // Mode 0640 passes; 0644 fails for the others' read bit and 0660 for the group's write bit.
    if (st.st_mode & (S_IRWXO | S_IWGRP | S_IXGRP)) {
        close(fd);
        error = what + " " + path + " may be read or changed by other users (chmod 600 or 640 it)";
        return std::nullopt;
    }
    // Allocated at full size at once, since growing would leave copies of the secret in freed
    // memory.
    std::string text(kSecretFileMax, '\0');
    size_t len = 0;
    int read_errno = 0;
    while (len < kSecretFileMax) {
        ssize_t n = read(fd, text.data() + len, kSecretFileMax - len);
        if (n < 0 && errno == EINTR) continue;
        // Saved here because close() may change errno.
        if (n < 0) read_errno = errno;
        if (n <= 0) break;
        len += size_t(n);
    }
    close(fd);
    Secret secret(std::move(text)); // wipes the buffer whatever happens below
    if (read_errno) {
        error = "cannot read " + what + " " + path + ": " + std::strerror(read_errno);
        return std::nullopt;
    }
    // A full buffer cannot show whether more follows, so 4095 bytes is the longest accepted.
    if (len == kSecretFileMax) {
        error = what + " " + path + " is too long";
        return std::nullopt;
    }
    std::string kept(secret.text().data(), len);
    while (!kept.empty() && (kept.back() == '\n' || kept.back() == '\r')) kept.pop_back();
    return Secret(std::move(kept));
}

bool read_key_file(const std::string &path, uint8_t key[16], std::string &error) {
    auto secret = read_secret_file(path, "the key file", error);
    if (!secret) return false;
    size_t digits = 0;
    for (char c : secret->text()) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        int v = hex_value(c);
        // A character that is not hex, or a 33rd digit, resets the count so that the check below
        // fails.
        if (v < 0 || digits == 32) {
            digits = 0;
            break;
        }
        // For "3F", '3' stores 0x30 and 'F' makes it 0x3F; the first digit overwrites the byte, so
        // the caller need not clear it.
        key[digits / 2] = uint8_t(digits % 2 ? key[digits / 2] | v : v << 4);
        ++digits;
    }
    if (digits != 32) {
        // Digits read before the error are already in the caller's buffer.
        wipe_bytes(key, 16);
        error = "the key file " + path + " must hold the key as 32 hex digits";
        return false;
    }
    return true;
}

} // namespace koxd
