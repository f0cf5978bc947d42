/* Secure channel keys for koxctl exec: from a key file or the environment,
 * never from the command line (the process list and the shell history would
 * show it), never printed, wiped after use. */
#define _POSIX_C_SOURCE 200809L

#include "koxctl.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* A key file holds 32 hex digits and perhaps some white space; anything much
 * longer is not a key file. */
enum { key_file_max = 256 };

/* Reads 32 hex digits, white space between them allowed. */
static bool parse_key_text(const char *text, size_t len, uint8_t key[KOXCTL_KEY_LEN]) {
    size_t digits = 0;
    for (size_t i = 0; i < len; ++i) {
        if (isspace((unsigned char)text[i])) continue;
        int v = koxctl_hex_digit(text[i]);
        if (v < 0 || digits == 2 * KOXCTL_KEY_LEN) return false;
        key[digits / 2] = (uint8_t)(digits % 2 ? key[digits / 2] | v : v << 4);
        ++digits;
    }
    return digits == 2 * KOXCTL_KEY_LEN;
}

/* Reads the whole file into `text` (key_file_max bytes) without stdio, whose
 * buffer would keep a copy of the key. Answers the length, or -1 with errno
 * set (EFBIG when the file is too long to be a key file). */
static long read_key_file(int fd, char *text) {
    size_t len = 0;
    for (;;) {
        ssize_t n = read(fd, text + len, key_file_max - len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return (long)len;
        len += (size_t)n;
        if (len == key_file_max) {
            errno = EFBIG;
            return -1;
        }
    }
}

static int key_from_file(const char *path, uint8_t key[KOXCTL_KEY_LEN]) {
    /* Non-blocking, so that a FIFO or a device node cannot hold the open;
     * anything but a regular file is refused below before it is read. */
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        fprintf(stderr, "koxctl exec: cannot open the key file %s: %s\n", path, strerror(errno));
        return KOXCTL_EXIT_FAILED;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        fprintf(stderr, "koxctl exec: the key file %s is not a regular file\n", path);
        close(fd);
        return KOXCTL_EXIT_FAILED;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        fprintf(stderr,
                "koxctl exec: warning: other users may read or change the key file %s "
                "(chmod 600 it)\n",
                path);
    char text[key_file_max];
    long len = read_key_file(fd, text);
    int read_errno = errno;
    close(fd);
    bool ok = len >= 0 && parse_key_text(text, (size_t)len, key);
    koxctl_wipe(text, sizeof text);
    if (len < 0) {
        fprintf(stderr, "koxctl exec: cannot read the key file %s: %s\n", path,
                read_errno == EFBIG ? "too long for a key file" : strerror(read_errno));
        return KOXCTL_EXIT_FAILED;
    }
    if (!ok) {
        fprintf(stderr, "koxctl exec: the key file %s must hold the key as 32 hex digits\n", path);
        return KOXCTL_EXIT_FAILED;
    }
    return KOXCTL_EXIT_OK;
}

int koxctl_load_key(const char *key_file, uint8_t key[KOXCTL_KEY_LEN]) {
    memset(key, 0, KOXCTL_KEY_LEN);
    int rc;
    if (key_file) {
        rc = key_from_file(key_file, key);
    } else {
        const char *text = getenv(KOXCTL_KEY_VARIABLE);
        if (!text)
            return koxctl_usage_error("exec", "--secure needs the key: --key-file <path> or the "
                                              "environment variable " KOXCTL_KEY_VARIABLE);
        rc = parse_key_text(text, strlen(text), key) ? KOXCTL_EXIT_OK : KOXCTL_EXIT_FAILED;
        if (rc != KOXCTL_EXIT_OK)
            fprintf(stderr, "koxctl exec: " KOXCTL_KEY_VARIABLE " must hold the key as 32 hex "
                            "digits\n");
    }
    if (rc != KOXCTL_EXIT_OK) koxctl_wipe(key, KOXCTL_KEY_LEN);
    return rc;
}
