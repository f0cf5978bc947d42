/* koxctl exec: one reader command over a serial port. */
#include "koxctl.h"

#include <ctype.h>
#include <string.h>

#include "kox_catalog.h"
#include "kox_cmd.h"
#include "kox_protocol.h"
#include "kox_rs232.h"

typedef struct exec_request {
    const char *port;
    uint32_t baud;
    char parity;
    uint32_t timeout;
    uint16_t code;
    uint8_t params[KOX_CMD_PARAMS_MAX_LEN];
    uint32_t params_len;
} exec_request;

static uint8_t response[KOX_CMD_PARAMS_MAX_LEN];

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = (char)tolower((unsigned char)c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

/* Appends the bytes of one argument ("0a", "010aff") to the parameters. */
static bool append_hex(exec_request *req, const char *text) {
    size_t n = strlen(text);
    if (n == 0 || n % 2 != 0 || req->params_len + n / 2 > sizeof req->params) return false;
    for (size_t i = 0; i < n; i += 2) {
        int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        req->params[req->params_len++] = (uint8_t)(high << 4 | low);
    }
    return true;
}

/* Value of option `name` at argv[*i], as "--name value" or "--name=value";
 * NULL when argv[*i] is not that option. Moves *i past a separate value. */
static const char *option_value(int argc, char **argv, int *i, const char *name, bool *missing) {
    size_t n = strlen(name);
    const char *arg = argv[*i];
    if (strncmp(arg, name, n) != 0) return NULL;
    if (arg[n] == '=') return arg + n + 1;
    if (arg[n] != '\0') return NULL;
    if (*i + 1 >= argc) {
        *missing = true;
        return NULL;
    }
    return argv[++*i];
}

static int parse_request(int argc, char **argv, exec_request *req) {
    int i = 0;
    for (; i < argc && strncmp(argv[i], "--", 2) == 0; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        bool missing = false;
        const char *v;
        uint32_t number;
        if ((v = option_value(argc, argv, &i, "--port", &missing))) {
            req->port = v;
        } else if ((v = option_value(argc, argv, &i, "--baud", &missing))) {
            if (!koxctl_parse_number(v, 0xFFFFFFFFu, &number) || number == 0)
                return koxctl_usage_error("exec", "--baud needs a bit rate, not '%s'", v);
            req->baud = number;
        } else if ((v = option_value(argc, argv, &i, "--parity", &missing))) {
            char p = (char)toupper((unsigned char)v[0]);
            if (strlen(v) != 1 || (p != 'N' && p != 'E' && p != 'O'))
                return koxctl_usage_error("exec", "--parity is N, E or O, not '%s'", v);
            req->parity = p;
        } else if ((v = option_value(argc, argv, &i, "--timeout", &missing))) {
            if (!koxctl_parse_number(v, 0xFFFFFFFFu, &number))
                return koxctl_usage_error("exec", "--timeout needs milliseconds, not '%s'", v);
            req->timeout = number;
        } else if (missing) {
            return koxctl_usage_error("exec", "%s needs a value", argv[i]);
        } else {
            return koxctl_usage_error("exec", "unknown option '%s'", argv[i]);
        }
    }
    if (!req->port) return koxctl_usage_error("exec", "needs --port <serial port>");
    if (i >= argc) return koxctl_usage_error("exec", "needs the command to run");
    if (!koxctl_command_code(argv[i], &req->code))
        return koxctl_usage_error("exec", "'%s' is neither a command name nor a 16-bit code",
                                  argv[i]);
    for (++i; i < argc; ++i)
        if (!append_hex(req, argv[i]))
            return koxctl_usage_error("exec", "parameter '%s' is not whole hex bytes", argv[i]);
    return KOXCTL_EXIT_OK;
}

static void print_failure(const char *what, kox_errcode rc) {
    fprintf(stderr, "koxctl exec: %s: ", what);
    koxctl_print_status_name(stderr, rc);
    fputc('\n', stderr);
    const char *description = kox_map_errcode_to_desc(rc);
    if (description) koxctl_print_indented(stderr, description, 2);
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

static void print_answer(const exec_request *req, kox_errcode rc, uint32_t len) {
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

static int run_on_stack(kox_protocol *stack, const exec_request *req) {
    kox_errcode rc = kox_set_io(stack, kox_create_rs232(req->port, req->baud, req->parity));
    if (rc != KOX_OK) {
        print_failure("cannot set up the serial transport", rc);
        return KOXCTL_EXIT_FAILED;
    }
    rc = kox_open(stack);
    if (rc != KOX_OK) {
        fprintf(stderr, "koxctl exec: cannot open %s\n", req->port);
        print_failure("open", rc);
        return KOXCTL_EXIT_FAILED;
    }
    uint32_t len = 0;
    rc = kox_exec_cmd(stack, req->code, req->params, req->params_len, response, sizeof response,
                      &len, req->timeout);
    print_answer(req, rc, len);
    kox_close(stack);
    return rc == KOX_OK ? KOXCTL_EXIT_OK : KOXCTL_EXIT_FAILED;
}

int koxctl_run_exec(int argc, char **argv) {
    static exec_request req; /* the parameter block is too big for the stack */
    memset(&req, 0, sizeof req);
    req.baud = 115200;
    req.parity = 'N';
    req.timeout = 2000;
    int rc = parse_request(argc, argv, &req);
    if (rc != KOXCTL_EXIT_OK) return rc;

    kox_protocol *stack = kox_create();
    if (!stack) {
        print_failure("cannot create the stack", KOX_ERR_OUT_OF_MEMORY);
        return KOXCTL_EXIT_FAILED;
    }
    rc = run_on_stack(stack, &req);
    kox_destroy(stack);
    return rc;
}
