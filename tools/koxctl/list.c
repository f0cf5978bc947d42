/* koxctl list: the connected USB readers, printed as exec --usb takes them. */
#include "koxctl.h"

#include <stdlib.h>
#include <string.h>

#include "kox_frame.h"
#include "kox_ioiter.h"
#include "kox_usb_hid.h"

void koxctl_print_access_hint(const char *subcommand) {
    fprintf(
        stderr,
        "koxctl %s: a reader that is found but cannot be opened usually means that this user\n"
        "  may not use its /dev/hidraw node. The udev rule 70-kox-readers.rules (packaging/udev/\n"
        "  in the sources) grants access to the user at the machine; install it to\n"
        "  /etc/udev/rules.d/, run 'sudo udevadm control --reload-rules && sudo udevadm\n"
        "  trigger' and plug the reader in again.\n",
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

/* Prints a text from the device with control characters replaced, so that a
 * product string cannot drive the terminal. */
static void print_device_text(const char *text) {
    for (; *text; ++text) putchar((unsigned char)*text < 0x20 || *text == 0x7F ? '?' : *text);
}

/* Prints one reader; answers false when it is found but cannot be opened. */
static bool print_reader(kox_protocol *io, kox_frame *id_text) {
    const char *kind = NULL, *name = NULL;
    long id = 0;
    if (!reader_id(io, id_text, &kind, &id)) {
        fprintf(stderr, "koxctl list: a reader without a readable serial number is left out\n");
        return true;
    }
    kox_get_friendly_name(io, &name);
    printf("--usb %s  %s %s  \"", (const char *)id_text->data, kind, (const char *)id_text->data);
    print_device_text(name ? name : "");
    putchar('"');
    /* Opening touches nothing on the reader; it shows whether this user may
     * use the device. */
    kox_errcode rc = kox_open(io);
    if (rc == KOX_OK) {
        kox_close(io);
        putchar('\n');
        return true;
    }
    printf("  cannot be opened: ");
    koxctl_print_status_name(stdout, rc);
    putchar('\n');
    return rc != KOX_ERR_OPEN_IO;
}

int koxctl_run_list(int argc, char **argv) {
    (void)argv;
    if (argc > 0) return koxctl_usage_error("list", "takes no arguments");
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
        if (!print_reader(io, &id_text)) access_problem = true;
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
