/* koxctl list: the connected USB readers, printed as exec --usb takes them. */
#include "koxctl.h"

#include <stdlib.h>
#include <string.h>

#include "kox_frame.h"
#include "kox_ioiter.h"
#include "kox_usb_hid.h"

#ifndef KOXCTL_UDEV_RULE
#define KOXCTL_UDEV_RULE "/usr/lib/udev/rules.d/70-kox-readers.rules"
#endif

void koxctl_print_access_hint(const char *subcommand) {
    fprintf(stderr,
            "koxctl %s: a reader that is found but cannot be opened usually means that this user\n"
            "  may not use its /dev/hidraw node. The udev rule " KOXCTL_UDEV_RULE "\n"
            "  (packaging/udev/70-kox-readers.rules in the sources) grants access to the user\n"
            "  at the machine: install it there, run 'sudo udevadm control --reload-rules &&\n"
            "  sudo udevadm trigger' and plug the reader in again.\n",
            subcommand);
}

/* Identifier of a yielded transport as a number (the eight digits, with the
 * sign of a negative serial number); false when the transport cannot tell it. */
static bool reader_id(kox_protocol *io, kox_frame *id_text, const char **kind, long *id) {
    if (kox_get_io_id(io, kind, id_text) != KOX_OK || !id_text->data) return false;
    char *end = NULL;
    *id = strtol((const char *)id_text->data, &end, 10);
    return end != (const char *)id_text->data && *end == '\0';
}

kox_protocol *koxctl_find_usb_reader(uint32_t id, unsigned *matches) {
    *matches = 0;
    kox_ioiter *it = kox_ioiter_create();
    kox_protocol *found = NULL, *io = NULL;
    kox_frame id_text;
    kox_frame_init(&id_text);
    for (;;) {
        kox_errcode rc = kox_ioiter_next(it, &io);
        if (rc == KOX_ERR_OUT_OF_MEMORY) continue; /* that reader is skipped */
        if (rc != KOX_OK || !io) break;
        const char *kind = NULL;
        long reader = 0;
        if (reader_id(io, &id_text, &kind, &reader) && reader == (long)id && ++*matches == 1) {
            found = io;
            continue;
        }
        kox_destroy(io);
    }
    kox_frame_deinit(&id_text);
    kox_ioiter_destroy(&it);
    if (*matches > 1) {
        kox_destroy(found);
        return NULL;
    }
    return found;
}

/* One reader as a JSON object (keys in the list help), with the result of
 * trying to open it; answers false when it cannot be opened. */
static bool print_json_reader(kox_protocol *io, const kox_usb_hid_info *info, const char *name,
                              const char *id) {
    kox_errcode rc = kox_open(io);
    if (rc == KOX_OK) kox_close(io);
    printf("{\"serial_number\":%lld,\"id\":", (long long)info->serial_number);
    koxctl_json_string(stdout, id);
    printf(",\"product\":");
    koxctl_json_string(stdout, name);
    printf(",\"vendor_id\":%u,\"product_id\":%u,\"path\":", (unsigned)info->vendor_id,
           (unsigned)info->product_id);
    koxctl_json_string(stdout, info->path);
    printf(",\"single_report\":%s,\"openable\":%s,", info->single_report ? "true" : "false",
           rc == KOX_OK ? "true" : "false");
    koxctl_json_status(stdout, "open_status", rc);
    printf("}\n");
    fflush(stdout);
    return !(rc == KOX_ERR_OPEN_IO && !koxctl_explain_io_error("list", io, true));
}

/* Prints one reader: the --usb option with the whole serial number, the
 * product string, vendor and product id, device path; with `verbose` also the
 * identifier, the report layout and the access check. Answers false when it
 * is found but cannot be opened. */
static bool print_reader(kox_protocol *io, kox_frame *id_text, bool verbose) {
    const char *kind = NULL, *name = NULL;
    long id = 0;
    kox_usb_hid_info info;
    if (kox_get_usb_hid_info(io, &info) != KOX_OK || !reader_id(io, id_text, &kind, &id)) {
        fprintf(stderr, "koxctl list: a reader that went away or has no readable serial number "
                        "is left out\n");
        return true;
    }
    kox_get_friendly_name(io, &name);
    if (koxctl_options.json) return print_json_reader(io, &info, name, (const char *)id_text->data);
    printf("--usb %lld  \"", (long long)info.serial_number);
    koxctl_print_device_text(stdout, name ? name : "");
    printf("\"  %04x:%04x  ", (unsigned)info.vendor_id, (unsigned)info.product_id);
    koxctl_print_device_text(stdout, info.path);
    putchar('\n');
    if (verbose) {
        printf("    identifier: %s ", kind);
        koxctl_print_device_text(stdout, (const char *)id_text->data);
        printf("\n    reports: %s\n", info.single_report
                                         ? "one report of 230 bytes"
                                         : "four numbered reports of 12, 60, 252 and 1020 bytes");
    }
    /* Opening touches nothing on the reader; it shows whether this user may
     * use the device. */
    kox_errcode rc = kox_open(io);
    if (rc == KOX_OK) {
        kox_close(io);
        if (verbose) printf("    access: can be opened\n");
        return true;
    }
    printf("    cannot be opened: ");
    koxctl_print_status_name(stdout, rc);
    putchar('\n');
    fflush(stdout);
    return !(rc == KOX_ERR_OPEN_IO && !koxctl_explain_io_error("list", io, true));
}

int koxctl_run_list(int argc, char **argv) {
    bool verbose = false;
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-v") == 0 || strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            return koxctl_usage_error("list", "unknown argument '%s'", argv[i]);
    }
    kox_ioiter *it = kox_ioiter_create();
    if (!it) {
        fprintf(stderr, "koxctl list: out of memory\n");
        return KOXCTL_EXIT_FAILED;
    }
    unsigned readers = 0, skipped = 0;
    bool access_problem = false;
    kox_frame id_text;
    kox_frame_init(&id_text);
    kox_protocol *io = NULL;
    for (;;) {
        kox_errcode rc = kox_ioiter_next(it, &io);
        if (rc == KOX_ERR_OUT_OF_MEMORY) {
            ++skipped;
            continue;
        }
        if (rc != KOX_OK || !io) break;
        ++readers;
        if (!print_reader(io, &id_text, verbose)) access_problem = true;
        kox_destroy(io);
    }
    kox_frame_deinit(&id_text);
    kox_ioiter_destroy(&it);

    if (skipped > 0)
        fprintf(stderr, "koxctl list: %u reader%s left out: out of memory\n", skipped,
                skipped == 1 ? "" : "s");
    if (access_problem) koxctl_print_access_hint("list");
    if (readers == 0 && skipped == 0) {
        fprintf(stderr,
                "koxctl list: no reader found (looked for USB HID readers of vendor 0x%04X).\n"
                "  Readers on a serial port are not listed: use koxctl exec --port <port>.\n",
                KOX_USB_VENDOR_ID);
        return KOXCTL_EXIT_FAILED;
    }
    return KOXCTL_EXIT_OK;
}
