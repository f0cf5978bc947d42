/* koxctl file: what the command line's parser and the actions share, the
 * names on the reader and the failure messages. */
#include "file_cmd.h"

#include <string.h>

const char *koxctl_file_base_name(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash && slash[1] ? slash + 1 : path;
}

const char *koxctl_file_reader_name(const file_request *req, int index) {
    if (strcmp(req->action, "put") != 0) return req->args[index];
    return req->arg_count > 1 ? req->args[1] : koxctl_file_base_name(req->args[0]);
}

void koxctl_file_failure(const file_request *req, const char *what, kox_drv_status s,
                         uint32_t dev_status) {
    char text[KOX_DRV_STATUS_DESC_SIZE > KOX_DRV_ERROR_DESC_SIZE ? KOX_DRV_STATUS_DESC_SIZE
                                                                 : KOX_DRV_ERROR_DESC_SIZE];
    if (s == KOX_DRV_READER_STATUS) {
        info_get_status_desc_n((int)dev_status, text, sizeof text);
        fprintf(stderr, "koxctl file %s: %s: %s (reader status 0x%04X)\n", req->action, what, text,
                (unsigned)dev_status);
    } else {
        info_get_error_desc_n(s, text, sizeof text);
        fprintf(stderr, "koxctl file %s: %s: %s (driver status %d)\n", req->action, what, text,
                (int)s);
    }
}
