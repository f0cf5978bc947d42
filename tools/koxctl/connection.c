/* Reaching a reader: the option helpers and the USB look-ups that every
 * subcommand talking to a reader shares. */
#include "koxctl.h"

#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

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

kox_errcode koxctl_open_usb_by_id(kox_protocol *stack, int64_t id, bool *ambiguous) {
    unsigned matches = 0;
    kox_protocol *io = koxctl_find_usb_reader((uint32_t)id, &matches);
    *ambiguous = matches > 1;
    if (!io) return KOX_ERR_NO_DEVICE_FOUND;
    kox_errcode rc = kox_set_io(stack, io);
    return rc == KOX_OK ? kox_open(stack) : rc;
}

void koxctl_explain_usb_failure(const char *subcommand, const char *usb, int64_t serial_number,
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
