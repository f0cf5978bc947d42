/* koxctl status, koxctl command: the code catalogues. */
#include "koxctl.h"

#include <string.h>

#include "kox_catalog.h"

/* Every status word is a group word (upper 16 bits) plus a 16-bit code;
 * these are all the group words the library names, so a search by name
 * only has to look below them. */
static const uint32_t group_words[] = {
    KOX_OK,
    KOX_ERRGRP_DEVICE,
    KOX_ERRGRP_COMM_UNSUPPORTED,
    KOX_ERRGRP_COMM_ACCESSDENIED,
    KOX_ERRGRP_COMM_TIMEOUT,
    KOX_ERRGRP_COMM_FRAMEFORMAT,
    KOX_ERRGRP_COMM_UNDEFINED,
    KOX_ERRGRP_COMMUNICATION,
    KOX_ERRGRP_LIB_INVALIDCALL,
    KOX_ERRGRP_LIB_NONRECOVERABLE,
    KOX_ERRGRP_LIB_OS,
    KOX_ERRGRP_LIB_UNDEFINED,
    KOX_ERRGRP_LIBRARY,
    KOX_ERRMASK_GROUP,
};

static bool status_by_name(const char *text, kox_errcode *status) {
    for (size_t g = 0; g < sizeof group_words / sizeof group_words[0]; ++g) {
        for (uint32_t low = 0; low <= 0xFFFF; ++low) {
            const char *name = kox_map_errcode(group_words[g] | low);
            if (name && koxctl_same_name(name, text)) {
                *status = group_words[g] | low;
                return true;
            }
        }
    }
    return false;
}

/* Name of command group `group`, taken from its first command; NULL if none. */
static const char *group_name(unsigned group, size_t *length) {
    for (unsigned command = 0; command <= 0xFF; ++command) {
        const char *name = kox_map_cmdcode(group << 8 | command);
        if (name) {
            *length = (size_t)(strchr(name, '.') - name);
            return name;
        }
    }
    return NULL;
}

/* Says what is known about a status word the catalogue lacks. */
static void explain_unknown_status(kox_errcode status) {
    fprintf(stderr, "koxctl status: 0x%08X is not in the status catalogue", (unsigned)status);
    if ((status & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE) {
        unsigned group = (status >> 8) & 0xFF;
        size_t length = 0;
        const char *name = group_name(group, &length);
        fprintf(stderr, "; it is a reader status: command group 0x%02X", group);
        if (name) fprintf(stderr, " (%.*s)", (int)length, name);
        fprintf(stderr, ", status byte 0x%02X", (unsigned)(status & 0xFF));
    } else if (kox_map_errcode(status & KOX_ERRMASK_GROUP)) {
        fprintf(stderr, "; its group is %s", kox_map_errcode(status & KOX_ERRMASK_GROUP));
    }
    fputc('\n', stderr);
}

static void print_status(kox_errcode status) {
    koxctl_print_status_name(stdout, status);
    fputc('\n', stdout);
    const char *description = kox_map_errcode_to_desc(status);
    if (description) koxctl_print_indented(stdout, description, 2);
    printf("  Documentation: %s\n", kox_map_errcode_to_docurl(status));
}

int koxctl_run_status(int argc, char **argv) {
    if (argc == 0) return koxctl_usage_error("status", "needs a status code or name");
    int rc = KOXCTL_EXIT_OK;
    for (int i = 0; i < argc; ++i) {
        uint32_t status;
        if (koxctl_parse_number(argv[i], 0xFFFFFFFFu, &status)) {
            if (kox_map_errcode(status)) {
                print_status(status);
            } else {
                explain_unknown_status(status);
                rc = KOXCTL_EXIT_FAILED;
            }
        } else if (status_by_name(argv[i], &status)) {
            print_status(status);
        } else {
            fprintf(stderr,
                    "koxctl status: no status named '%s' (names look like KOX_ERR_TIMEOUT "
                    "or KOX_Sys_ErrCfgFull)\n",
                    argv[i]);
            rc = KOXCTL_EXIT_FAILED;
        }
    }
    return rc;
}

int koxctl_run_command(int argc, char **argv) {
    if (argc == 0) return koxctl_usage_error("command", "needs a command code or name");
    int rc = KOXCTL_EXIT_OK;
    for (int i = 0; i < argc; ++i) {
        uint16_t code;
        uint32_t number;
        if (!koxctl_command_code(argv[i], &code)) {
            if (koxctl_parse_number(argv[i], 0xFFFFFFFFu, &number))
                fprintf(stderr, "koxctl command: %s is not a command code (they have 16 bits)\n",
                        argv[i]);
            else
                fprintf(stderr,
                        "koxctl command: no command named '%s' (names look like "
                        "Sys.GetInfo)\n",
                        argv[i]);
            rc = KOXCTL_EXIT_FAILED;
            continue;
        }
        const char *name = kox_map_cmdcode(code);
        if (!name) {
            fprintf(stderr, "koxctl command: 0x%04X is not in the command catalogue\n", code);
            rc = KOXCTL_EXIT_FAILED;
            continue;
        }
        printf("%s (0x%04X)\n  Documentation: %s\n", name, code, kox_map_cmdcode_to_docurl(code));
    }
    return rc;
}
