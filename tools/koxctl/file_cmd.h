/* koxctl file: what its files share (file.c parses, file_copy.c acts,
 * file_common.c names and reports). */
#ifndef KOXCTL_FILE_CMD_H
#define KOXCTL_FILE_CMD_H

#include "koxctl.h"

#include "kox_driver.h"

/* Names the reader takes have at most this many characters. */
enum { KOXCTL_FILE_NAME_MAX = 128 };

typedef struct file_request {
    const char *action; /* put, get or ls */
    koxctl_reader_options reader;
    int64_t retries; /* -1: the driver's budget */
    char **args;     /* the positional arguments after the action */
    int arg_count;
} file_request;

/* The last part of a path. */
const char *koxctl_file_base_name(const char *path);
/* Name on the reader of the action's file `index`: the file named on the
 * command line, or for put without one the local file's name. */
const char *koxctl_file_reader_name(const file_request *req, int index);

/* Says on stderr that `what` (e.g. "cannot write config.bin to the reader")
 * failed with driver status `s`, and why: the reader's status text and
 * number for KOX_DRV_READER_STATUS, else the driver's. */
void koxctl_file_failure(const file_request *req, const char *what, kox_drv_status s,
                         uint32_t dev_status);

/* The actions, on session `handle`; each answers an exit code. */
int koxctl_file_put(const file_request *req, int handle);
int koxctl_file_get(const file_request *req, int handle);
int koxctl_file_ls(const file_request *req, int handle);

#endif
