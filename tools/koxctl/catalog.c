/* koxctl status, koxctl command: the code catalogues. */
#include "koxctl.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "kox_catalog.h"
#include "command_table.h"
#include "own_status.h"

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
            if (!name) name = koxctl_own_status_name(group_words[g] | low);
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

/* A catalogue text as a JSON string, without the markup; null when absent. */
static void print_json_text(const char *text) {
    char *plain = text ? malloc(strlen(text) + 1) : NULL;
    if (plain) koxctl_plain_text(text, plain);
    if (text)
        koxctl_json_string(stdout, plain ? plain : text);
    else
        printf("null");
    free(plain);
}

/* What koxctl status shows of a status: from the catalogue, else from the
 * second table of the project's own statuses (which has no documentation
 * page). */
typedef struct status_entry {
    const char *name;
    const char *description;
    const char *url;
    char own_description[512];
} status_entry;

static bool find_status(kox_errcode status, status_entry *entry) {
    entry->name = kox_map_errcode(status);
    if (entry->name) {
        entry->description = kox_map_errcode_to_desc(status);
        entry->url = kox_map_errcode_to_docurl(status);
        return true;
    }
    entry->name = koxctl_own_status_name(status);
    entry->url = NULL;
    entry->description = entry->own_description;
    return entry->name && koxctl_own_status_description(status, entry->own_description,
                                                        sizeof entry->own_description);
}

static void print_json_status(const char *query, kox_errcode status, const status_entry *entry) {
    printf("{\"query\":");
    koxctl_json_string(stdout, query);
    printf(",\"code\":%u,\"hex\":\"0x%08X\",\"name\":", (unsigned)status, (unsigned)status);
    koxctl_json_string(stdout, entry->name);
    printf(",\"description\":");
    print_json_text(entry->description);
    printf(",\"url\":");
    if (entry->url)
        koxctl_json_string(stdout, entry->url);
    else
        printf("null");
    printf("}\n");
}

static void print_status(const char *query, kox_errcode status, const status_entry *entry) {
    if (koxctl_options.json) {
        print_json_status(query, status, entry);
        return;
    }
    printf("%s (0x%08X)\n", entry->name, (unsigned)status);
    if (entry->description) koxctl_print_indented(stdout, entry->description, 2);
    if (entry->url) printf("  Documentation: %s\n", entry->url);
}

/* A number the catalogues lack that fits 16 bits is read as the legacy
 * interface writes reader statuses (command group and status byte, as
 * koxctl file prints them): no status word of kox_lib looks like that. */
static kox_errcode as_status_word(const char *query, kox_errcode status) {
    status_entry entry;
    if (status == KOX_OK || status > 0xFFFF || find_status(status, &entry)) return status;
    kox_errcode reader_status = KOX_ERRGRP_DEVICE | status;
    fprintf(stderr, "koxctl status: %s read as the reader status 0x%08X (command group 0x%02X, "
                    "status byte 0x%02X)\n",
            query, (unsigned)reader_status, (unsigned)(status >> 8), (unsigned)(status & 0xFF));
    return reader_status;
}

int koxctl_run_status(int argc, char **argv) {
    if (argc == 0) return koxctl_usage_error("status", "needs a status code or name");
    int rc = KOXCTL_EXIT_OK;
    for (int i = 0; i < argc; ++i) {
        uint32_t status;
        status_entry entry;
        if (koxctl_parse_number(argv[i], 0xFFFFFFFFu, &status)) {
            status = as_status_word(argv[i], status);
            if (find_status(status, &entry)) {
                print_status(argv[i], status, &entry);
            } else {
                explain_unknown_status(status);
                rc = KOXCTL_EXIT_FAILED;
            }
        } else if (status_by_name(argv[i], &status) && find_status(status, &entry)) {
            print_status(argv[i], status, &entry);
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

static void print_no_such_command(const char *text) {
    char names[256];
    if (koxctl_closest_commands(text, names, sizeof names))
        fprintf(stderr, "koxctl command: no command named '%s'; did you mean %s?\n", text, names);
    else
        fprintf(stderr, "koxctl command: no command named '%s' (names look like Sys.GetInfo)\n",
                text);
}

/* The row of a catalogued command with its layouts, or NULL when the
   command table does not describe it. */
static const kox_command_row *layout_of(uint16_t code) {
    for (size_t i = 0; i < KOX_COMMAND_COUNT; ++i)
        if (kox_commands[i].code == code) return kox_commands[i].params ? &kox_commands[i] : NULL;
    return NULL;
}

static void print_json_layout_fields(const kox_command_row *layout) {
    const char *keys[] = {"note", "params", "answer"};
    const char *values[] = {layout ? layout->note : NULL, layout ? layout->params : NULL,
                            layout ? layout->answer : NULL};
    for (int k = 0; k < 3; ++k) {
        printf(",\"%s\":", keys[k]);
        if (values[k])
            koxctl_json_string(stdout, values[k]);
        else
            printf("null");
    }
}

static void print_command(const char *query, uint16_t code, const char *name) {
    const kox_command_row *layout = layout_of(code);
    if (!koxctl_options.json) {
        printf("%s (0x%04X)\n", name, code);
        if (layout)
            printf("  %s\n  Parameters: %s\n  Answer:     %s\n", layout->note,
                   *layout->params ? layout->params : "(none)",
                   *layout->answer ? layout->answer : "(none)");
        printf("  Documentation: %s\n", kox_map_cmdcode_to_docurl(code));
        return;
    }
    printf("{");
    if (query) {
        printf("\"query\":");
        koxctl_json_string(stdout, query);
        printf(",");
    }
    printf("\"code\":%u,\"hex\":\"0x%04X\",\"name\":", (unsigned)code, (unsigned)code);
    koxctl_json_string(stdout, name);
    printf(",\"url\":");
    koxctl_json_string(stdout, kox_map_cmdcode_to_docurl(code));
    print_json_layout_fields(layout);
    printf("}\n");
}

static bool same_prefix(const char *a, const char *b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i])) return false;
    return true;
}

/* True when catalogue name `name` is in group `group` ("Sys", any case). */
static bool in_group(const char *name, const char *group) {
    const char *dot = strchr(name, '.');
    size_t n = dot ? (size_t)(dot - name) : strlen(name);
    return strlen(group) == n && same_prefix(name, group, n);
}

/* koxctl command --list [GROUP]: every command of the catalogue. */
static int list_commands(const char *group) {
    unsigned shown = 0;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        const char *name = kox_map_cmdcode(code);
        if (!name || (group && !in_group(name, group))) continue;
        ++shown;
        const kox_command_row *layout = layout_of((uint16_t)code);
        if (koxctl_options.json)
            print_command(NULL, (uint16_t)code, name);
        else
            printf("0x%04X  %-30s %s\n", (unsigned)code, name, layout ? layout->note : "");
    }
    if (shown > 0) return KOXCTL_EXIT_OK;
    fprintf(stderr, "koxctl command: no command group '%s' (groups look like Sys or VHL)\n", group);
    return KOXCTL_EXIT_FAILED;
}

int koxctl_run_command(int argc, char **argv) {
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "--list") != 0) continue;
        if (argc > 2) return koxctl_usage_error("command", "--list takes at most one group");
        return list_commands(argc == 2 ? argv[1 - i] : NULL);
    }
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
                print_no_such_command(argv[i]);
            rc = KOXCTL_EXIT_FAILED;
            continue;
        }
        const char *name = kox_map_cmdcode(code);
        if (!name) {
            fprintf(stderr, "koxctl command: 0x%04X is not in the command catalogue\n", code);
            rc = KOXCTL_EXIT_FAILED;
            continue;
        }
        print_command(argv[i], code, name);
    }
    return rc;
}
