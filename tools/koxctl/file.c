/* koxctl file: copies files to and from the reader's file store through the
 * legacy driver, over a serial port or USB. */
#include "file_cmd.h"

#include <string.h>

#include "kox_protocol.h"

/* req->action points at one of these strings, and later code compares it by content. A new entry
   also needs its own branch in run_action, which treats whatever is not put or get as ls. */
static const char *const actions[] = {"put", "get", "ls"};

/* `format` must hold one %s and no other conversion, since `value` is the sole argument passed on. */
static int usage(const char *format, const char *value) {
    return koxctl_usage_error("file", format, value);
}

/* Parses the option at argv[*i] (and its value) into `req`. */
static int parse_option(int argc, char **argv, int *i, file_request *req) {
    bool missing = false;
    const char *v;
    uint32_t number;
    int rc = KOXCTL_EXIT_OK;
    /* The shared reader options are tried first. When one matches, rc carries success or its usage
       error, and either way this argument is finished. */
    if (koxctl_parse_reader_option("file", argc, argv, i, &req->reader, &rc)) return rc;
    if ((v = koxctl_option_value(argc, argv, i, "--retries", &missing))) {
        /* Zero is refused because the copy code takes a count above 0 to mean that a limit was
           given. */
        if (!koxctl_parse_number(v, 1000, &number) || number == 0)
            return usage("--retries needs a number from 1 to 1000, not '%s'", v);
        req->retries = number;
    } else if (missing) {
        return usage("%s needs a value", argv[*i]);
    } else {
        return usage("unknown option '%s'", argv[*i]);
    }
    return KOXCTL_EXIT_OK;
}

static int check_request(const file_request *req) {
    int rc = koxctl_check_reader_options("file", &req->reader);
    if (rc != KOXCTL_EXIT_OK) return rc;
    /* This has to precede the loop below, which reads args[0] through koxctl_file_reader_name. */
    if (req->arg_count < 1) return usage("%s needs a file name", req->action);
    bool ls = strcmp(req->action, "ls") == 0;
    if (!ls && req->arg_count > 2) return usage("%s takes two names at most", req->action);
    /* Each argument of ls names a file on the reader, so all are checked. For put and get one name
       is the reader's; the other is a local path without this length limit. */
    for (int i = 0; i < (ls ? req->arg_count : 1); ++i) {
        const char *name = koxctl_file_reader_name(req, i);
        size_t n = strlen(name);
        if (n == 0 || n > KOXCTL_FILE_NAME_MAX)
            return usage("names on the reader have 1 to 128 characters, not '%s'", name);
    }
    return KOXCTL_EXIT_OK;
}

/* Options may stand anywhere before "--"; everything else is positional. */
static int parse_request(int argc, char **argv, file_request *req) {
    if (argc < 1) return koxctl_usage_error("file", "needs an action: put, get or ls");
    req->action = NULL;
    for (size_t a = 0; a < sizeof actions / sizeof actions[0]; ++a)
        if (strcmp(argv[0], actions[a]) == 0) req->action = actions[a];
    if (!req->action) return usage("no action '%s' (put, get or ls)", argv[0]);
    /* Static because req->args still points here after the return. */
    static char *positional[256];
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        if (!options_end && strcmp(argv[i], "--") == 0) {
            options_end = true;
        } else if (!options_end && strncmp(argv[i], "--", 2) == 0) {
            /* parse_option moves i onto the option's value, so the loop does not take that value
               for a name. */
            int rc = parse_option(argc, argv, &i, req);
            if (rc != KOXCTL_EXIT_OK) return rc;
        } else if (req->arg_count < (int)(sizeof positional / sizeof positional[0])) {
            positional[req->arg_count++] = argv[i];
        } else {
            return usage("too many names, from '%s' on", argv[i]);
        }
    }
    req->args = positional;
    return check_request(req);
}

/* Opens the reader's stack; false after a message. */
static bool open_reader(kox_protocol *stack, const file_request *req) {
    kox_errcode rc = kox_set_io(stack, koxctl_reader_transport(&req->reader));
    bool ambiguous_id = false;
    /* A failed kox_set_io skips the opening and ends in the same report, with ambiguous_id still
       false. */
    if (rc == KOX_OK) rc = koxctl_open_reader(stack, &req->reader, &ambiguous_id);
    if (rc == KOX_OK) return true;
    char subcommand[16];
    snprintf(subcommand, sizeof subcommand, "file %s", req->action);
    koxctl_report_open_failure(subcommand, stack, &req->reader, rc, ambiguous_id, false);
    return false;
}

static int run_action(const file_request *req, int handle) {
    if (strcmp(req->action, "put") == 0) return koxctl_file_put(req, handle);
    if (strcmp(req->action, "get") == 0) return koxctl_file_get(req, handle);
    return koxctl_file_ls(req, handle);
}

int koxctl_run_file(int argc, char **argv) {
    file_request req;
    memset(&req, 0, sizeof req);
    koxctl_reader_defaults(&req.reader);
    /* Without --retries the count stays negative, which the copy code reads as no limit given. */
    req.retries = -1;
    int rc = parse_request(argc, argv, &req);
    if (rc != KOXCTL_EXIT_OK) return rc;

    kox_protocol *stack = kox_create();
    if (!stack) {
        fprintf(stderr, "koxctl file %s: out of memory\n", req.action);
        return KOXCTL_EXIT_FAILED;
    }
    /* Failure is the default from here on: run_action alone replaces it, so a failed opening or
       session needs no assignment. */
    rc = KOXCTL_EXIT_FAILED;
    int handle = -1;
    if (open_reader(stack, &req)) {
        kox_drv_status s = kox_open_koxlib_session(&handle, stack);
        if (s == KOX_DRV_OK) {
            rc = run_action(&req, handle);
            kox_close_session(handle);
        } else {
            koxctl_file_failure(&req, "no legacy session", s, 0);
        }
    }
    /* Reached whether or not the reader opened. The session is closed before this because it runs
       on the stack. */
    kox_destroy(stack);
    return rc;
}
