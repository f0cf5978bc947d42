/* A small application of the legacy driver interface: opens a session,
 * reads the reader information, sets and reads back a configuration value,
 * waits for a card without blocking (kox_send_command, kox_run_session,
 * kox_get_response), reads its serial number and closes. Every status is
 * printed with its text.
 *
 *   legacy_demo serial PORT_INDEX [SECONDS]   (0 = COM1; KOX_COM<n> may name the device)
 *   legacy_demo usb [SERIAL_NUMBER [SECONDS]] (no number: the only reader)
 *
 * With KOX_DEMO_KEY set (32 hex digits, the key of security level 1) it then
 * opens a crypto session the legacy way: a kox_lib stack of its own for the
 * same reader, adopted unopened as a koxlib session, as the base. */
/* nanosleep is POSIX: declared also when compiled as strict ISO C. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kox_driver.h"
#include "kox_lib.h"
#include "secure_demo.h"

#define GROUP_SYS 0x00
#define GROUP_VHL 0x01

/* Prints the status of one step, and the reader's own status with it. */
static kox_drv_status report(int handle, const char *step, kox_drv_status status) {
    char text[KOX_DRV_STATUS_DESC_SIZE];
    info_get_error_desc_n(status, text, sizeof text);
    printf("  %-24s -> %d %s\n", step, (int)status, text);
    if (status == KOX_DRV_READER_STATUS) {
        uint32_t device = 0;
        kox_get_response_status(handle, &device);
        info_get_status_desc_n((int)device, text, sizeof text);
        printf("  %-24s    reader status 0x%04X %s\n", "", (unsigned)device, text);
    }
    return status;
}

static void show_info(int h) {
    uint8_t info[64];
    uint32_t len = 0, device = 0;
    if (report(h, "Sys.GetInfo",
               kox_exec_command(h, GROUP_SYS, 0x04, NULL, 0, 50, &device, info, &len,
                                sizeof info - 1)) == KOX_DRV_OK) {
        info[len] = 0;
        printf("     reader information: \"%s\"\n", (char *)info);
    }
}

static void configuration_round_trip(int h) {
    const uint8_t set[] = {0x01, 0x02, 0x03, 0x04, 'd', 'e', 'm', 'o'}; /* key, id, length, value */
    const uint8_t get[] = {0x01, 0x02, 0x03};
    uint8_t value[16];
    uint32_t len = 0;
    report(h, "Sys.CfgSetValue",
           kox_exec_command(h, GROUP_SYS, 0x09, set, sizeof set, 2000, NULL, NULL, NULL, 0));
    if (report(h, "Sys.CfgGetValue",
               kox_exec_command(h, GROUP_SYS, 0x08, get, sizeof get, 100, NULL, value, &len,
                                sizeof value)) == KOX_DRV_OK &&
        len > 0)
        printf("     value read back: \"%.*s\"\n", (int)value[0], (const char *)value + 1);
    report(h, "Sys.CfgGetValue (none)",
           kox_exec_command(h, GROUP_SYS, 0x08, (const uint8_t[]){0x7E, 0x7E, 0x01}, 3, 100, NULL,
                            value, &len, sizeof value));
}

/* Waits up to `seconds` for a card: VHL.Select in continuous mode, polled
 * in steps of 100 ms. The reader's intermediate answer (status 0x40,
 * "working") also means: not yet. */
static void wait_for_card(int h, long seconds) {
    const uint8_t select[] = {0xFF, 0xFF, 0x00, 0x00};
    printf("  waiting up to %ld s for a card ...\n", seconds);
    if (report(h, "VHL.Select (send)",
               kox_send_command(h, 2, GROUP_VHL, 0x00, select, sizeof select, 0)) != KOX_DRV_OK)
        return;
    kox_drv_status s = KOX_DRV_BUSY;
    uint32_t device = 0;
    for (long polls = 0; polls < seconds * 10; ++polls) {
        s = kox_run_session(h, 100);
        if (s == KOX_DRV_READER_STATUS && kox_get_response_status(h, &device) == s &&
            (device & 0xFF) == 0x40)
            continue;
        if (s != KOX_DRV_BUSY) break;
    }
    if (s == KOX_DRV_BUSY || s == KOX_DRV_READER_STATUS) {
        report(h, "VHL.Select (polling)", s);
        report(h, "break", kox_break_command(h));
        return;
    }
    uint8_t type = 0, snr[16];
    uint32_t len = 0;
    if (report(h, "VHL.Select (response)", kox_get_response(h, &type, &len, 1)) != KOX_DRV_OK)
        return;
    printf("     card type %u\n", type);
    if (report(h, "VHL.GetSnr",
               kox_exec_command(h, GROUP_VHL, 0x01, NULL, 0, 100, NULL, snr, &len, sizeof snr)) ==
        KOX_DRV_OK) {
        printf("     serial number ");
        for (uint32_t i = 0; i < len; ++i) printf("%02X", snr[i]);
        printf("\n");
    }
}

/* A crypto session over a stack the application built for `io`. */
static void secure_session(kox_protocol *io) {
    const char *text = getenv("KOX_DEMO_KEY");
    uint8_t key[16];
    if (!text || !*text || !demo_parse_key(text, key)) {
        kox_destroy(io);
        return;
    }
    printf("crypto session (level 1, encrypted, authenticated) over an adopted stack\n");
    kox_protocol *stack = kox_create();
    int base = -1, h = -1;
    if (stack)
        kox_set_io(stack, io);
    else
        kox_destroy(io);
    if (report(-1, "kox_open_koxlib_session", kox_open_koxlib_session(&base, stack)) ==
            KOX_DRV_OK &&
        report(base, "kox_open_crypto_session", kox_open_crypto_session(&h, base, 0xD1, key)) ==
            KOX_DRV_OK) {
        show_info(h);
        report(h, "kox_close_session", kox_close_session(h));
    } else if (stack && kox_get_koxlib_protocol(base) == stack) {
        kox_close_session(base);
        kox_destroy(stack);
    }
    demo_wipe(key, sizeof key);
}

int main(int argc, char **argv) {
    int usb = argc > 1 && strcmp(argv[1], "usb") == 0;
    if (argc < 2 || (!usb && (strcmp(argv[1], "serial") != 0 || argc < 3))) {
        fprintf(stderr, "usage: %s serial PORT_INDEX [SECONDS] | usb [SERIAL_NUMBER [SECONDS]]\n",
                argv[0]);
        return 2;
    }
    const char *serial = usb && argc > 2 ? argv[2] : NULL;
    int port = usb ? 0 : atoi(argv[2]);
    long seconds = argc > 3 ? strtol(argv[3], NULL, 10) : 10;
    int major, minor, patch, h = -1;
    info_get_version(&major, &minor, &patch);
    printf("legacy driver %d.%d.%d (kox_lib %s)\n", major, minor, patch, kox_get_driver_version());

    kox_drv_status s = usb ? kox_open_hid_session(&h, serial)
                           : kox_open_serial_session(&h, port, 11, 0); /* 115200 bit/s, no parity */
    printf("session %d on %s %s\n", h, usb ? "USB reader" : "serial port index",
           usb ? (serial ? serial : "(the only one)") : argv[2]);
    if (report(h, usb ? "kox_open_hid_session" : "kox_open_serial_session", s) != KOX_DRV_OK)
        return 1;
    show_info(h);
    configuration_round_trip(h);
    wait_for_card(h, seconds);
    report(h, "kox_close_session", kox_close_session(h));

    if (usb) {
        secure_session(kox_create_usb_hid(serial ? strtoll(serial, NULL, 10) : 0));
    } else {
        char variable[32];
        snprintf(variable, sizeof variable, "KOX_COM%d", port + 1);
        const char *path = getenv(variable);
        if (path && *path) secure_session(kox_create_rs232(path, 115200, 'N'));
    }
    return 0;
}
