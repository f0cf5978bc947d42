/* Reaching a reader: the option helpers and the USB look-ups that every
 * subcommand talking to a reader shares. */
#include "koxctl.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "kox_catalog.h"
#include "kox_connection.h"
#include "kox_rs232.h"
#include "kox_usb_hid.h"

bool koxctl_parse_serial_number(const char *text, int64_t *serial) {
    const char *digits = *text == '-' ? text + 1 : text;
    if (!*digits) return false;
    for (const char *c = digits; *c; ++c)
        if (!isdigit((unsigned char)*c)) return false;
    errno = 0;
    long long n = strtoll(text, NULL, 10);
    if (errno != 0) return false;
    *serial = (int64_t)n;
    return true;
}

const char *koxctl_option_value(int argc, char **argv, int *i, const char *name, bool *missing) {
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

/* koxctl list prints eight-digit identifiers; a reader whose serial number
 * is longer is found by them too. */
static kox_errcode open_usb_by_id(kox_protocol *stack, int64_t id, bool *ambiguous) {
    unsigned matches = 0;
    kox_protocol *io = koxctl_find_usb_reader((uint32_t)id, &matches);
    *ambiguous = matches > 1;
    if (!io) return KOX_ERR_NO_DEVICE_FOUND;
    kox_errcode rc = kox_set_io(stack, io);
    return rc == KOX_OK ? kox_open(stack) : rc;
}

static void explain_usb_failure(const char *subcommand, const char *usb, int64_t serial_number,
                                kox_errcode rc, bool ambiguous_id) {
    if (ambiguous_id)
        fprintf(stderr,
                "koxctl %s: several readers have serial numbers ending in %s: give the whole "
                "serial number\n",
                subcommand, usb);
    else if (rc == KOX_ERR_NO_DEVICE_FOUND && serial_number == 0)
        fprintf(stderr, "koxctl %s: no USB reader is connected\n", subcommand);
    else if (rc == KOX_ERR_NO_DEVICE_FOUND)
        fprintf(stderr,
                "koxctl %s: no USB reader with serial number %s is connected (koxctl list "
                "shows the connected ones)\n",
                subcommand, usb);
    else if (rc == KOX_ERR_AMBIGUOUS_DEVICE)
        fprintf(stderr,
                "koxctl %s: several USB readers are connected: choose one with --usb "
                "<serial number> (koxctl list shows them)\n",
                subcommand);
    else
        fprintf(stderr, "koxctl %s: cannot open USB reader %s\n", subcommand, usb);
}

void koxctl_reader_defaults(koxctl_reader_options *r) {
    memset(r, 0, sizeof *r);
    r->baud = 115200;
    r->parity = 'N';
}

static int parse_line_option(const char *subcommand, const char *name, const char *v,
                             koxctl_reader_options *r) {
    uint32_t number;
    if (strcmp(name, "--baud") == 0) {
        if (!koxctl_parse_number(v, 0xFFFFFFFFu, &number) || number == 0)
            return koxctl_usage_error(subcommand, "--baud needs a bit rate, not '%s'", v);
        r->baud = number;
    } else {
        char p = (char)toupper((unsigned char)v[0]);
        if (strlen(v) != 1 || (p != 'N' && p != 'E' && p != 'O'))
            return koxctl_usage_error(subcommand, "--parity is N, E or O, not '%s'", v);
        r->parity = p;
    }
    r->line_option = name;
    return KOXCTL_EXIT_OK;
}

/* --reader: a connection string, as --port with --baud and --parity or as
 * --usb would give it. */
static int take_connection(const char *subcommand, const char *text, koxctl_reader_options *r) {
    if (kox_parse_connection(text, &r->reader) != KOX_OK)
        return koxctl_usage_error(subcommand,
                                  "--reader needs serial:<port>[:<baud>[:<parity>]], "
                                  "usb:<serial> or usb, not '%s'",
                                  text);
    if (r->reader.kind == KOX_CONNECTION_SERIAL) {
        r->port = r->reader.path;
        r->baud = r->reader.baud;
        r->parity = r->reader.parity;
        return KOXCTL_EXIT_OK;
    }
    if (r->reader.path[0] != '\0')
        return koxctl_usage_error(subcommand, "--reader names a USB reader by serial number");
    const char *colon = strchr(text, ':');
    r->usb = colon && colon[1] ? colon + 1 : "0";
    r->serial_number = r->reader.usb_serial;
    return KOXCTL_EXIT_OK;
}

bool koxctl_parse_reader_option(const char *subcommand, int argc, char **argv, int *i,
                                koxctl_reader_options *r, int *rc) {
    static const char *const line_options[] = {"--baud", "--parity"};
    bool missing = false;
    const char *v;
    *rc = KOXCTL_EXIT_OK;
    if ((v = koxctl_option_value(argc, argv, i, "--reader", &missing))) {
        *rc = take_connection(subcommand, v, r);
        return true;
    }
    if ((v = koxctl_option_value(argc, argv, i, "--port", &missing))) {
        r->port = v;
        return true;
    }
    if ((v = koxctl_option_value(argc, argv, i, "--usb", &missing))) {
        if (!koxctl_parse_serial_number(v, &r->serial_number))
            *rc = koxctl_usage_error(subcommand,
                                     "--usb needs a decimal serial number (0: the only reader), "
                                     "not '%s'",
                                     v);
        r->usb = v;
        return true;
    }
    for (size_t k = 0; k < 2 && !missing; ++k)
        if ((v = koxctl_option_value(argc, argv, i, line_options[k], &missing))) {
            *rc = parse_line_option(subcommand, line_options[k], v, r);
            return true;
        }
    if (missing) *rc = koxctl_usage_error(subcommand, "%s needs a value", argv[*i]);
    return missing;
}

int koxctl_check_reader_options(const char *subcommand, const koxctl_reader_options *r) {
    if (r->port && r->usb) return koxctl_usage_error(subcommand, "takes --port or --usb, not both");
    if (!r->port && !r->usb)
        return koxctl_usage_error(subcommand,
                                  "needs --port <serial port>, --usb <serial number> or "
                                  "--reader <connection>");
    if (r->usb && r->line_option)
        return koxctl_usage_error(subcommand, "%s applies to --port only", r->line_option);
    return KOXCTL_EXIT_OK;
}

kox_protocol *koxctl_reader_transport(const koxctl_reader_options *r) {
    if (r->port) return kox_create_rs232(r->port, r->baud, r->parity);
    return kox_create_usb_hid(r->serial_number);
}

kox_errcode koxctl_open_reader(kox_protocol *stack, const koxctl_reader_options *r,
                               bool *ambiguous_id) {
    *ambiguous_id = false;
    kox_errcode rc = kox_open(stack);
    if (rc == KOX_ERR_NO_DEVICE_FOUND && r->usb && r->serial_number > 0 &&
        r->serial_number < KOXCTL_USB_ID_LIMIT)
        rc = open_usb_by_id(stack, r->serial_number, ambiguous_id);
    return rc;
}

void koxctl_print_failure(const char *subcommand, const char *what, kox_errcode rc) {
    fprintf(stderr, "koxctl %s: %s: ", subcommand, what);
    koxctl_print_status_name(stderr, rc);
    fputc('\n', stderr);
    const char *description = kox_map_errcode_to_desc(rc);
    if (description) koxctl_print_indented(stderr, description, 2);
}

void koxctl_report_open_failure(const char *subcommand, kox_protocol *stack,
                                const koxctl_reader_options *r, kox_errcode rc, bool ambiguous_id,
                                bool said_why) {
    if (!said_why && r->port)
        fprintf(stderr, "koxctl %s: cannot open %s\n", subcommand, r->port);
    else if (!said_why)
        explain_usb_failure(subcommand, r->usb, r->serial_number, rc, ambiguous_id);
    bool explained = rc == KOX_ERR_OPEN_IO && koxctl_explain_io_error(subcommand, stack, r->usb);
    koxctl_print_failure(subcommand, "open", rc);
    if (r->usb && rc == KOX_ERR_OPEN_IO && !explained) koxctl_print_access_hint(subcommand);
}
