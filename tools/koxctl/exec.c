/* koxctl exec: one reader command over a serial port or USB, optionally
 * through the secure channel. */
#define _POSIX_C_SOURCE 200809L

#include "koxctl.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "kox_catalog.h"
#include "kox_cmd.h"
#include "kox_host.h"
#include "kox_monitor.h"
#include "kox_protocol.h"
#include "kox_rs232.h"
#include "kox_secure.h"
#include "kox_usb_hid.h"

typedef struct exec_request {
    koxctl_reader_options reader;
    uint32_t timeout;
    int security_level; /* 0: no secure channel */
    uint32_t secure_flags;
    const char *secure_option; /* a secure channel option when given */
    const char *key_file;
    bool log;
    bool raw;           /* --raw: the parameters unchecked */
    const char *script; /* -f FILE: commands a line, "-" standard input */
    bool keep_going;    /* the script goes on after a failed command */
    uint16_t code;
    uint8_t params[KOX_CMD_PARAMS_MAX_LEN];
    uint32_t params_len;
} exec_request;

static uint8_t response[KOX_CMD_PARAMS_MAX_LEN];

/* Appends the bytes of one argument ("0a", "010aff", "0x0a", "01:0a") to
 * the parameters. */
static bool append_hex(exec_request *req, const char *text) {
    size_t n = 0;
    if (!koxctl_parse_hex(text, req->params + req->params_len,
                          sizeof req->params - req->params_len, &n))
        return false;
    req->params_len += (uint32_t)n;
    return true;
}

/* Length of an option's name, without an "=value" that may be secret. */
static int option_name_length(const char *arg) {
    const char *eq = strchr(arg, '=');
    return eq ? (int)(eq - arg) : (int)strlen(arg);
}

static int parse_flag_or_unknown(char **argv, int i, exec_request *req) {
    const char *arg = argv[i];
    if (strcmp(arg, "--mac-only") == 0) {
        req->secure_flags |= KOX_SECURE_MAC_ONLY;
        req->secure_option = arg;
    } else if (strcmp(arg, "--no-auth") == 0) {
        req->secure_flags |= KOX_SECURE_NO_AUTH;
        req->secure_option = arg;
    } else if (strcmp(arg, "--log") == 0) {
        req->log = true;
    } else if (strcmp(arg, "--raw") == 0) {
        req->raw = true;
    } else if (strcmp(arg, "--keep-going") == 0) {
        req->keep_going = true;
    } else if (strncmp(arg, "--key", 5) == 0 && (arg[5] == '\0' || arg[5] == '=')) {
        return koxctl_usage_error("exec",
                                  "the key is never taken from the command line (the process "
                                  "list and the shell history would show it): use --key-file "
                                  "<path> or the environment variable " KOXCTL_KEY_VARIABLE);
    } else {
        return koxctl_usage_error("exec", "unknown option '%.*s'", option_name_length(arg), arg);
    }
    return KOXCTL_EXIT_OK;
}

/* Parses the option at argv[*i] (and its value) into `req`. */
static int parse_option(int argc, char **argv, int *i, exec_request *req) {
    bool missing = false;
    const char *v;
    uint32_t number;
    int rc = KOXCTL_EXIT_OK;
    if (koxctl_parse_reader_option("exec", argc, argv, i, &req->reader, &rc)) return rc;
    if ((v = koxctl_option_value(argc, argv, i, "--timeout", &missing))) {
        if (!koxctl_parse_number(v, 0xFFFFFFFFu, &number))
            return koxctl_usage_error("exec", "--timeout needs milliseconds, not '%s'", v);
        req->timeout = number;
    } else if ((v = koxctl_option_value(argc, argv, i, "--secure", &missing))) {
        if (!koxctl_parse_number(v, 3, &number) || number == 0)
            return koxctl_usage_error("exec", "--secure needs a security level 1, 2 or 3, not '%s'",
                                      v);
        req->security_level = (int)number;
    } else if ((v = koxctl_option_value(argc, argv, i, "--file", &missing))) {
        req->script = v;
    } else if ((v = koxctl_option_value(argc, argv, i, "--key-file", &missing))) {
        req->key_file = v;
        req->secure_option = "--key-file";
    } else if (missing) {
        return koxctl_usage_error("exec", "%s needs a value", argv[*i]);
    } else {
        return parse_flag_or_unknown(argv, *i, req);
    }
    return KOXCTL_EXIT_OK;
}

/* Options that only make sense together. */
static int check_combination(const exec_request *req) {
    int rc = koxctl_check_reader_options("exec", &req->reader);
    if (rc != KOXCTL_EXIT_OK) return rc;
    if (!req->security_level && req->secure_option)
        return koxctl_usage_error("exec", "%s needs --secure <level>", req->secure_option);
    return KOXCTL_EXIT_OK;
}

/* The parameters must have the layout the command table describes. */
static int check_params(const exec_request *req) {
    if (koxctl_params_fit(req->code, req->params, req->params_len)) return KOXCTL_EXIT_OK;
    const char *layout = koxctl_params_layout(req->code);
    const char *name = kox_map_cmdcode(req->code);
    char code[8];
    snprintf(code, sizeof code, "0x%04X", req->code);
    return koxctl_usage_error("exec",
                              "%s takes %s%s; %u parameter byte%s not fit (--raw sends them "
                              "unchecked)",
                              name ? name : code, *layout ? "the parameters " : "no parameters",
                              layout, (unsigned)req->params_len,
                              req->params_len == 1 ? " does" : "s do");
}

/* Options may come before or after the command and its bytes; after "--"
 * everything is positional. */
static int parse_request(int argc, char **argv, exec_request *req) {
    int positional = 0;
    bool options_done = false;
    for (int i = 0; i < argc; ++i) {
        if (!options_done && strcmp(argv[i], "--") == 0) {
            options_done = true;
        } else if (!options_done && strcmp(argv[i], "-f") == 0) {
            if (++i >= argc) return koxctl_usage_error("exec", "-f needs a file of commands");
            req->script = argv[i];
        } else if (!options_done && strncmp(argv[i], "--", 2) == 0) {
            int rc = parse_option(argc, argv, &i, req);
            if (rc != KOXCTL_EXIT_OK) return rc;
        } else if (positional++ == 0) {
            if (!koxctl_command_code(argv[i], &req->code))
                return koxctl_unknown_command("exec", argv[i]);
        } else if (!append_hex(req, argv[i])) {
            return koxctl_usage_error("exec", "parameter '%s' is not whole hex bytes", argv[i]);
        }
    }
    int rc = check_combination(req);
    if (rc != KOXCTL_EXIT_OK) return rc;
    if (req->script && positional)
        return koxctl_usage_error("exec", "-f takes the commands from its file, not the line");
    if (req->keep_going && !req->script)
        return koxctl_usage_error("exec", "--keep-going belongs to -f <file>");
    if (req->script) return KOXCTL_EXIT_OK;
    if (positional == 0) return koxctl_usage_error("exec", "needs the command to run");
    return req->raw ? KOXCTL_EXIT_OK : check_params(req);
}

static void print_failure(const char *what, kox_errcode rc) {
    koxctl_print_failure("exec", what, rc);
}

/* Classic hex dump: offset, 16 bytes, printable characters. */
static void print_bytes(const uint8_t *data, uint32_t len) {
    for (uint32_t at = 0; at < len; at += 16) {
        printf("  %04X ", (unsigned)at);
        for (uint32_t i = at; i < at + 16; ++i) {
            if (i < len)
                printf(" %02X", data[i]);
            else
                printf("   ");
        }
        printf("  |");
        for (uint32_t i = at; i < at + 16 && i < len; ++i)
            putchar(data[i] >= 0x20 && data[i] < 0x7F ? data[i] : '.');
        printf("|\n");
    }
}

/* The answer as one JSON object (keys in the exec help), left open for the
 * log path. `stage` says what gave the status: "open" or "command". */
static void print_json_answer(const exec_request *req, const char *stage, kox_errcode rc,
                              uint32_t len) {
    printf("{\"command\":");
    const char *name = kox_map_cmdcode(req->code);
    if (name)
        koxctl_json_string(stdout, name);
    else
        printf("null");
    printf(",\"code\":%u,\"stage\":\"%s\",", (unsigned)req->code, stage);
    koxctl_json_status(stdout, "status", rc);
    printf(",\"response\":");
    koxctl_json_hex(stdout, response, rc == KOX_OK ? len : 0);
}

static void print_answer(const exec_request *req, kox_errcode rc, uint32_t len) {
    if (koxctl_options.json) {
        print_json_answer(req, "command", rc, len);
        return;
    }
    const char *name = kox_map_cmdcode(req->code);
    if (name)
        printf("%s (0x%04X)\n", name, req->code);
    else
        printf("Command 0x%04X\n", req->code);
    printf("status: ");
    koxctl_print_status_name(stdout, rc);
    putchar('\n');
    if (rc != KOX_OK) {
        const char *description = kox_map_errcode_to_desc(rc);
        if (description) koxctl_print_indented(stdout, description, 2);
        return;
    }
    printf("response: %u byte%s\n", (unsigned)len, len == 1 ? "" : "s");
    print_bytes(response, len);
}

/* The secure channel for the request, or NULL after a message. The key
 * lives only as long as it takes to hand a copy to the channel. */
static kox_protocol *secure_channel(const exec_request *req, int *rc) {
    uint8_t key[KOXCTL_KEY_LEN];
    *rc = koxctl_load_key(req->key_file, key);
    if (*rc != KOXCTL_EXIT_OK) return NULL;
    kox_protocol *channel = kox_create_secure_channel(req->security_level, key, req->secure_flags);
    koxctl_wipe(key, sizeof key);
    if (!channel) {
        print_failure("cannot create the secure channel", KOX_ERR_OUT_OF_MEMORY);
        *rc = KOXCTL_EXIT_FAILED;
    }
    return channel;
}

/* Failures of the transport's opening; anything else comes from the
 * authentication of the secure channel above it. */
static bool is_transport_failure(kox_errcode rc) {
    return rc == KOX_ERR_OPEN_IO || rc == KOX_ERR_NO_DEVICE_FOUND ||
           rc == KOX_ERR_AMBIGUOUS_DEVICE || rc == KOX_ERR_OUT_OF_MEMORY;
}

static void explain_authentication_failure(const exec_request *req, kox_errcode rc) {
    /* A reader without the secure channel does not know Sec.AuthPhase1. */
    if (rc == KOX_ERR_UNSUPPORTED_COMMAND)
        fprintf(stderr, "koxctl exec: this reader does not offer the secure channel\n");
    else if (rc == KOX_ERR_INVALID_KEY)
        fprintf(stderr,
                "koxctl exec: authentication failed: the reader holds another key for security "
                "level %d\n",
                req->security_level);
    else if ((rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE)
        fprintf(stderr,
                "koxctl exec: the reader refused the authentication at security level %d (it "
                "holds another key or none for that level)\n",
                req->security_level);
    else
        fprintf(stderr, "koxctl exec: authentication at security level %d failed\n",
                req->security_level);
}

/* The directory of the stack's traffic log into `dir`; false when the
 * stack names no log location yet (no reader to name the file after). */
static bool log_directory(kox_protocol *stack, char (*dir)[KOX_MAX_PATH]) {
    const char *path = kox_get_log_path(stack, NULL);
    const char *slash = path ? strrchr(path, '/') : NULL;
    if (!slash || slash == path) return false;
    size_t len = (size_t)(slash - path);
    if (len >= sizeof *dir) return false;
    memcpy(*dir, path, len);
    (*dir)[len] = '\0';
    return true;
}

/* With --log the monitor creates the log directory (private to the user)
 * when the stack opens, and a directory it cannot create fails the opening
 * with KOX_ERR_OPEN_IO, as a transport that cannot open does. A directory
 * still missing afterwards tells the two apart. */
static bool explain_log_failure(kox_protocol *stack, const exec_request *req, kox_errcode rc) {
    char dir[KOX_MAX_PATH];
    if (!req->log || rc != KOX_ERR_OPEN_IO || !log_directory(stack, &dir)) return false;
    if (kox_directory_exists(dir)) return false;
    fprintf(stderr, "koxctl exec: cannot create the traffic log directory ");
    koxctl_print_device_text(stderr, dir);
    fputc('\n', stderr);
    print_failure("open", rc);
    return true;
}

static kox_errcode open_stack(kox_protocol *stack, const exec_request *req) {
    bool ambiguous_id = false;
    kox_errcode rc = koxctl_open_reader(stack, &req->reader, &ambiguous_id);
    if (rc == KOX_OK || explain_log_failure(stack, req, rc)) return rc;
    bool authentication = req->security_level && !is_transport_failure(rc);
    if (authentication) explain_authentication_failure(req, rc);
    koxctl_report_open_failure("exec", stack, &req->reader, rc, ambiguous_id, authentication);
    return rc;
}

/* Where the monitor writes this stack's traffic, or why there is no log. */
static void print_log_path(kox_protocol *stack) {
    const char *path = kox_get_log_path(stack, NULL);
    struct stat st;
    bool written = path && stat(path, &st) == 0;
    if (koxctl_options.json) {
        printf(",\"log\":");
        if (written)
            koxctl_json_string(stdout, path);
        else
            printf("null");
    }
    if (written && !koxctl_options.json) {
        printf("traffic log: ");
        koxctl_print_device_text(stdout, path);
        putchar('\n');
    } else if (!written) {
        fprintf(stderr, "koxctl exec: no traffic log was written%s", path ? " to " : "");
        koxctl_print_device_text(stderr, path ? path : "");
        fputc('\n', stderr);
    }
}

/* One line of a command file into `line` (command and parameters of the
 * request); false with a message when it is not a command line. */
static bool parse_line(char *text, exec_request *line, const char *where) {
    char *save = NULL, *word = strtok_r(text, " \t\r\n", &save);
    if (!koxctl_command_code(word, &line->code)) {
        fprintf(stderr, "koxctl exec: %s: no command '%s'\n", where, word);
        return false;
    }
    line->params_len = 0;
    while ((word = strtok_r(NULL, " \t\r\n", &save)))
        if (!append_hex(line, word)) {
            fprintf(stderr, "koxctl exec: %s: '%s' is not whole hex bytes\n", where, word);
            return false;
        }
    if (line->raw || check_params(line) == KOXCTL_EXIT_OK) return true;
    fprintf(stderr, "  (%s of the command file)\n", where);
    return false;
}

/* The commands of the request's file, one a line ('#' comments), over the
 * opened stack; the first failure ends the run unless --keep-going. */
static kox_errcode run_batch(kox_protocol *stack, const exec_request *req) {
    static exec_request line;
    bool from_stdin = strcmp(req->script, "-") == 0;
    FILE *in = from_stdin ? stdin : fopen(req->script, "r");
    if (!in) {
        fprintf(stderr, "koxctl exec: cannot open %s\n", req->script);
        return KOX_ERR_OPEN_IO;
    }
    line = *req;
    char text[8192], where[64];
    kox_errcode rc = KOX_OK, worst = KOX_OK;
    for (unsigned number = 1; fgets(text, sizeof text, in) && (rc == KOX_OK || req->keep_going);
         ++number) {
        char *hash = strchr(text, '#');
        if (hash) *hash = '\0';
        if (strspn(text, " \t\r\n") == strlen(text)) continue;
        snprintf(where, sizeof where, "line %u", number);
        if (!parse_line(text, &line, where)) {
            worst = rc = KOX_ERR_INVALID_API_CALL;
            continue;
        }
        uint32_t len = 0;
        rc = kox_exec_cmd(stack, line.code, line.params, line.params_len, response,
                          sizeof response, &len, line.timeout);
        print_answer(&line, rc, len);
        if (koxctl_options.json) printf("}\n");
        if (rc != KOX_OK) worst = rc;
    }
    if (!from_stdin) fclose(in);
    return worst;
}

static int run_on_stack(kox_protocol *stack, const exec_request *req) {
    kox_errcode rc = kox_set_io(stack, koxctl_reader_transport(&req->reader));
    if (rc != KOX_OK) {
        print_failure("cannot set up the transport", rc);
        return KOXCTL_EXIT_FAILED;
    }
    if (req->security_level) {
        int exit_code;
        kox_protocol *channel = secure_channel(req, &exit_code);
        if (!channel) return exit_code;
        rc = kox_set_crypto(stack, channel);
        if (rc != KOX_OK) {
            print_failure("cannot set up the secure channel", rc);
            return KOXCTL_EXIT_FAILED;
        }
    }
    rc = koxctl_add_trace(stack);
    if (rc != KOX_OK) {
        print_failure("cannot set up the trace", rc);
        return KOXCTL_EXIT_FAILED;
    }
    rc = open_stack(stack, req);
    if (rc == KOX_OK && req->script) {
        rc = run_batch(stack, req);
        kox_close(stack);
        if (req->log && koxctl_options.json) printf("{\"command\":null");
        if (req->log) print_log_path(stack);
        if (req->log && koxctl_options.json) printf("}\n");
        return rc == KOX_OK ? KOXCTL_EXIT_OK : KOXCTL_EXIT_FAILED;
    }
    if (rc == KOX_OK) {
        uint32_t len = 0;
        rc = kox_exec_cmd(stack, req->code, req->params, req->params_len, response, sizeof response,
                          &len, req->timeout);
        print_answer(req, rc, len);
        kox_close(stack);
    } else if (koxctl_options.json) {
        print_json_answer(req, "open", rc, 0);
    }
    if (req->log) print_log_path(stack);
    if (koxctl_options.json) printf("}\n");
    return rc == KOX_OK ? KOXCTL_EXIT_OK : KOXCTL_EXIT_FAILED;
}

int koxctl_run_exec(int argc, char **argv) {
    static exec_request req; /* the parameter block is too big for the stack */
    memset(&req, 0, sizeof req);
    koxctl_reader_defaults(&req.reader);
    req.timeout = 2000;
    int rc = parse_request(argc, argv, &req);
    if (rc != KOXCTL_EXIT_OK) return rc;

    /* The monitor reads the log mode when the stack is created. */
    if (req.log && setenv("KOX_LOGS", "enabled", 1) != 0) {
        fprintf(stderr, "koxctl exec: cannot enable the traffic log\n");
        return KOXCTL_EXIT_FAILED;
    }
    kox_protocol *stack = kox_create();
    if (!stack) {
        print_failure("cannot create the stack", KOX_ERR_OUT_OF_MEMORY);
        return KOXCTL_EXIT_FAILED;
    }
    rc = run_on_stack(stack, &req);
    kox_destroy(stack);
    return rc;
}
