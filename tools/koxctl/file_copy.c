/* koxctl file put, get and ls on an open legacy session. */
#define _POSIX_C_SOURCE 200809L

#include "file_cmd.h"
#include "file_output.h"
#include "file_progress.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { chunk_size = 4096 };

/* With --json one object a file: action, from, to, bytes, seconds. */
static void say_done(FILE *out, const koxctl_progress *p, const char *action, const char *from,
                     const char *to) {
    uint32_t ms = koxctl_progress_elapsed(p);
    if (koxctl_options.json) {
        fprintf(out, "{\"action\":\"%s\",\"from\":", action);
        koxctl_json_string(out, from);
        fprintf(out, ",\"to\":");
        koxctl_json_string(out, to);
        fprintf(out, ",\"bytes\":%llu,\"seconds\":%.3f}\n", (unsigned long long)p->done, ms / 1000.0);
        return;
    }
    fprintf(out, "%s -> %s: %llu bytes in %.1f s (%.1f KiB/s)\n", from, to,
            (unsigned long long)p->done, ms / 1000.0,
            ms ? (double)p->done * 1000.0 / ms / 1024.0 : 0.0);
}

/* Opens (or creates, mode 'W') the file on the reader. A failure other than
 * the reader's own answer is tried again, as often as --retries says (the
 * driver's budget without it). */
static kox_drv_status open_on_reader(const file_request *req, int handle, const char *name,
                                     char mode, uint32_t *dev) {
    uint32_t tries = req->retries > 0 ? (uint32_t)req->retries : 0;
    kox_drv_status s;
    for (;;) {
        s = ftok_open_file(handle, name, mode, dev);
        if (tries == 0) tries = ftok_get_max_retries(handle); /* the driver's, once opened */
        if (s == KOX_DRV_OK || s == KOX_DRV_READER_STATUS || s == KOX_DRV_INVALID_PARAMETER ||
            --tries == 0)
            break;
    }
    if (s == KOX_DRV_OK && req->retries > 0) ftok_set_max_retries(handle, (uint32_t)req->retries);
    return s;
}

/* open_on_reader for put ('W') and get ('R'); false after a message. */
static bool open_or_report(const file_request *req, int handle, const char *name, char mode) {
    uint32_t dev = 0;
    kox_drv_status s = open_on_reader(req, handle, name, mode, &dev);
    if (s == KOX_DRV_OK) return true;
    /* The longest text here adds 28 characters to a name that check_request has held to 128. */
    char what[KOXCTL_FILE_NAME_MAX + 64];
    snprintf(what, sizeof what, "cannot %s %s on the reader", mode == 'W' ? "create" : "open",
             name);
    koxctl_file_failure(req, what, s, dev);
    return false;
}

/* Sends the local file in chunks; answers the first failure. */
static kox_drv_status send_file(FILE *in, int handle, koxctl_progress *p, uint32_t *dev,
                                bool *local_error) {
    static uint8_t chunk[chunk_size];
    size_t n;
    /* fread answers 0 both at the end of the file and on an error, so ferror after the loop tells
       them apart. */
    while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) {
        kox_drv_status s = ftok_write_file(handle, chunk, (uint32_t)n, dev);
        if (s != KOX_DRV_OK) return s;
        koxctl_progress_add(p, n);
    }
    *local_error = ferror(in) != 0;
    return KOX_DRV_OK;
}

int koxctl_file_put(const file_request *req, int handle) {
    const char *local = req->args[0];
    const char *name = koxctl_file_reader_name(req, 0);
    FILE *in = fopen(local, "rb");
    struct stat st;
    if (!in || fstat(fileno(in), &st) != 0 || S_ISDIR(st.st_mode)) {
        fprintf(stderr, "koxctl file put: cannot read %s: %s\n", local,
                in ? "it is a directory" : strerror(errno));
        if (in) fclose(in);
        return KOXCTL_EXIT_FAILED;
    }
    if (!open_or_report(req, handle, name, 'W')) {
        fclose(in);
        return KOXCTL_EXIT_FAILED;
    }
    koxctl_progress p;
    char label[KOXCTL_FILE_NAME_MAX + 8];
    snprintf(label, sizeof label, "put %s", name);
    koxctl_progress_start(&p, stderr, label, (uint64_t)st.st_size);
    bool local_error = false;
    uint32_t dev = 0;
    kox_drv_status s = send_file(in, handle, &p, &dev, &local_error);
    fclose(in);
    /* The reader keeps the file only when all of it arrived. */
    bool complete = s == KOX_DRV_OK && !local_error;
    uint32_t close_dev = 0;
    kox_drv_status closed = ftok_close_file(handle, complete ? 1 : 0, &close_dev);
    koxctl_progress_end(&p);
    if (local_error) {
        fprintf(stderr, "koxctl file put: reading %s failed; %s was not kept\n", local, name);
        return KOXCTL_EXIT_FAILED;
    }
    if (s == KOX_DRV_OK && closed != KOX_DRV_OK) {
        char what[KOXCTL_FILE_NAME_MAX + 96];
        snprintf(what, sizeof what,
                 "all %llu bytes were sent, but closing %s on the reader failed (it may not "
                 "have kept the file)",
                 (unsigned long long)p.done, name);
        koxctl_file_failure(req, what, closed, close_dev);
        return KOXCTL_EXIT_FAILED;
    }
    if (s != KOX_DRV_OK) {
        char what[KOXCTL_FILE_NAME_MAX + 64];
        snprintf(what, sizeof what, "writing %s to the reader failed", name);
        koxctl_file_failure(req, what, s, dev);
        return KOXCTL_EXIT_FAILED;
    }
    say_done(stdout, &p, "put", local, name);
    return KOXCTL_EXIT_OK;
}

/* Reads the open file to its end, handing each piece to `out` (may be
 * NULL). The driver does not retry the first block of a file, so a failed
 * first call is repeated: the same bit makes the reader send it again. */
static kox_drv_status receive_file(const file_request *req, int handle, koxctl_output *out,
                                   koxctl_progress *p, uint32_t *dev, bool *local_error) {
    static uint8_t buf[chunk_size];
    uint32_t first_tries = req->retries > 0 ? (uint32_t)req->retries : ftok_get_max_retries(handle);
    for (;;) {
        uint32_t count = 0;
        kox_drv_status s = ftok_read_file(handle, buf, &count, sizeof buf, dev);
        if (count > 0 && out && !koxctl_output_write(out, buf, count)) *local_error = true;
        if (*local_error) return KOX_DRV_OK;
        koxctl_progress_add(p, count);
        if (s == KOX_DRV_BUFFER_TOO_SMALL) continue;
        if (s != KOX_DRV_OK && p->done == 0 && --first_tries > 0) continue;
        return s;
    }
}

int koxctl_file_get(const file_request *req, int handle) {
    const char *name = req->args[0];
    const char *local = req->arg_count > 1 ? req->args[1] : koxctl_file_base_name(name);
    if (!open_or_report(req, handle, name, 'R')) return KOXCTL_EXIT_FAILED;
    koxctl_output out;
    if (!koxctl_output_open(&out, local)) {
        fprintf(stderr, "koxctl file get: cannot write %s: %s\n", local, strerror(out.error));
        ftok_close_file(handle, 0, NULL);
        return KOXCTL_EXIT_FAILED;
    }
    koxctl_progress p;
    char label[KOXCTL_FILE_NAME_MAX + 8];
    snprintf(label, sizeof label, "get %s", name);
    koxctl_progress_start(&p, stderr, label, 0);
    bool local_error = false;
    uint32_t dev = 0, close_dev = 0;
    kox_drv_status s = receive_file(req, handle, &out, &p, &dev, &local_error);
    /* A close the reader does not confirm leaves the copy in doubt. */
    kox_drv_status closed = ftok_close_file(handle, 0, &close_dev);
    koxctl_progress_end(&p);
    bool saved = koxctl_output_finish(&out, s == KOX_DRV_OK && closed == KOX_DRV_OK && !local_error);
    char what[KOXCTL_FILE_NAME_MAX + 96];
    if (s != KOX_DRV_OK || closed != KOX_DRV_OK) {
        snprintf(what, sizeof what, "%s %s from the reader failed after %llu bytes",
                 s != KOX_DRV_OK ? "reading" : "closing", name, (unsigned long long)p.done);
        koxctl_file_failure(req, what, s != KOX_DRV_OK ? s : closed,
                            s != KOX_DRV_OK ? dev : close_dev);
        return KOXCTL_EXIT_FAILED;
    }
    if (!saved) {
        fprintf(stderr, "koxctl file get: cannot write %s: %s\n", local,
                strerror(out.error ? out.error : EIO));
        return KOXCTL_EXIT_FAILED;
    }
    say_done(out.out == stdout ? stderr : stdout, &p, "get", name, local);
    return KOXCTL_EXIT_OK;
}

/* The reader has no directory listing: ls reads each named file through
 * to learn its size. */
int koxctl_file_ls(const file_request *req, int handle) {
    int rc = KOXCTL_EXIT_OK;
    for (int i = 0; i < req->arg_count; ++i) {
        const char *name = req->args[i];
        uint32_t dev = 0;
        kox_drv_status s = open_on_reader(req, handle, name, 'R', &dev);
        koxctl_progress p;
        koxctl_progress_start(&p, stderr, name, 0);
        bool local_error = false;
        if (s == KOX_DRV_OK) {
            s = receive_file(req, handle, NULL, &p, &dev, &local_error);
            ftok_close_file(handle, 0, NULL);
        }
        koxctl_progress_end(&p);
        if (s != KOX_DRV_OK) {
            koxctl_file_failure(req, name, s, dev);
            rc = KOXCTL_EXIT_FAILED;
            continue;
        }
        if (koxctl_options.json) {
            printf("{\"name\":");
            koxctl_json_string(stdout, name);
            printf(",\"size\":%llu}\n", (unsigned long long)p.done);
        } else {
            printf("%10llu  %s\n", (unsigned long long)p.done, name);
        }
    }
    return rc;
}
