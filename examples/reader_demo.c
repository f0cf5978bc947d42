/* Talks to a reader on a serial port through a standard stack: reads the
 * reader information, sets and reads back a configuration value, then waits
 * for a card and prints its autoread message.
 *
 *   reader_demo PORT [SECONDS [LOG_DIR]]
 *   reader_demo usb [SECONDS [LOG_DIR]]
 *
 * PORT is a device path (/dev/ttyUSB0), a name under /dev (ttyUSB0) or COMn.
 * With "usb" it lists the connected USB readers with the I/O iterator (kind,
 * identifier, friendly name) and runs the same sequence on each.
 * With LOG_DIR (ending in '/') the traffic log goes there; run with
 * KOX_LOGS=enabled to have the directory created. Each step is an annotation
 * block of the log, and the log's path is printed at the end.
 * With KOX_DEMO_KEY set (see secure_demo.h) each stack carries a secure
 * channel at level 1 and every command travels encrypted.
 * The demo script runs it against kox-sim on a pseudo-terminal and as two
 * virtual USB readers. */
/* nanosleep is POSIX: declared also when compiled as strict ISO C. */
#define _POSIX_C_SOURCE 200809L

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kox_lib.h"
#include "secure_demo.h"

#define CFG_KEY 0x0102
#define CFG_VALUE_ID 0x03

static const char *status_name(kox_errcode rc) {
    static char number[16];
    const char *name = kox_map_errcode(rc);
    if (name) return name;
    snprintf(number, sizeof number, "0x%08X", (unsigned)rc);
    return number;
}

static void report(unsigned cmd, kox_errcode rc) {
    const char *name = kox_map_cmdcode(cmd);
    printf("  %-18s -> %s\n", name ? name : "?", status_name(rc));
}

static void sleep_ms(long ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    t.tv_nsec = (ms % 1000) * 1000000L;
    nanosleep(&t, NULL);
}

static kox_errcode show_info(kox_protocol *stack) {
    uint8_t info[KOX_SYS_INFO_LEN + 1];
    kox_errcode rc = kox_exec_Sys_GetInfo(stack, info);
    report(0x0004, rc);
    if (rc == KOX_OK) {
        info[KOX_SYS_INFO_LEN] = 0;
        printf("     reader information: \"%s\"\n", (char *)info);
    }
    return rc;
}

static kox_errcode configuration_round_trip(kox_protocol *stack) {
    uint8_t value[KOX_CFG_VALUE_MAX_LEN];
    uint32_t len = 0;
    /* A value that is not there yet: the reader says so by name. */
    report(0x0008,
           kox_exec_Sys_CfgGetValue(stack, CFG_KEY, CFG_VALUE_ID, value, sizeof value, &len));
    const uint8_t set[] = {'k', 'o', 'x', 0x11, 0x13};
    kox_errcode rc = kox_exec_Sys_CfgSetValue(stack, CFG_KEY, CFG_VALUE_ID, set, sizeof set);
    report(0x0009, rc);
    if (rc != KOX_OK) return rc;
    rc = kox_exec_Sys_CfgGetValue(stack, CFG_KEY, CFG_VALUE_ID, value, sizeof value, &len);
    report(0x0008, rc);
    if (rc != KOX_OK) return rc;
    printf("     value %04X/%02X:", CFG_KEY, CFG_VALUE_ID);
    for (uint32_t i = 0; i < len; ++i) printf(" %02X", value[i]);
    const int as_written = len == sizeof set && memcmp(value, set, len) == 0;
    printf(" (%s)\n", as_written ? "as written" : "DIFFERENT");
    return as_written ? KOX_OK : KOX_ERR_PAYLOAD_FORMAT;
}

static kox_errcode wait_for_card(kox_protocol *stack, long seconds) {
    printf("  waiting up to %ld s for a card ...\n", seconds);
    kox_errcode last = KOX_OK;
    for (long waited = 0; waited <= seconds * 1000; waited += 100) {
        uint8_t type = 0, msg[256];
        uint32_t len = 0;
        kox_errcode rc = kox_exec_AR_GetMessage(stack, &type, msg, sizeof msg - 1, &len);
        if (rc != last) report(0x0501, rc); /* each change of status once */
        last = rc;
        if (rc == KOX_OK) {
            msg[len] = 0;
            printf("     autoread message (type %u): \"%s\"\n", (unsigned)type, (char *)msg);
            return KOX_OK;
        }
        if (rc != KOX_ERR_STATUS(0x0500, 0x01)) return rc; /* not "no message yet" */
        sleep_ms(100);
    }
    return KOX_ERR_TIMEOUT;
}

/* Ends the annotation block of a step with its caption; failed steps show
 * in pink. */
static kox_errcode annotated(kox_protocol *stack, const char *caption, kox_errcode rc) {
    char text[128];
    snprintf(text, sizeof text, "%s: %s", caption, status_name(rc));
    kox_annotation_end(stack, rc == KOX_OK, text);
    return rc;
}

static void show_connection(kox_protocol *p) {
    const char *kind = NULL, *name = NULL;
    kox_frame id;
    kox_frame_init(&id);
    if (kox_get_io_id(p, &kind, &id) == KOX_OK)
        printf("     connection: %s %s\n", kind, (const char *)id.data);
    kox_frame_deinit(&id);
    if (kox_get_friendly_name(p, &name) == KOX_OK && name) printf("     name: \"%s\"\n", name);
}

/* Traffic logs written during the run, printed at the end. */
#define MAX_LOGS 8
static char logs[MAX_LOGS][KOX_MAX_PATH];
static unsigned log_count;

/* Remembers the stack's log file, if it wrote one. The path lives in the
 * stack's pool, so it is copied before the stack goes. */
static void remember_log(kox_protocol *stack) {
    const char *path = kox_get_log_path(stack, NULL);
    FILE *log = path ? fopen(path, "r") : NULL;
    if (!log) return;
    fclose(log);
    if (log_count < MAX_LOGS) snprintf(logs[log_count++], KOX_MAX_PATH, "%s", path);
}

/* The whole sequence on a new standard stack over `io` (which it takes). */
static kox_errcode run_sequence(kox_protocol *io, long seconds, const char *log_dir) {
    kox_protocol *stack = kox_create();
    if (!stack) {
        kox_destroy(io);
        return KOX_ERR_OUT_OF_MEMORY;
    }
    if (log_dir) kox_set_log_path(stack, log_dir);
    kox_errcode rc = kox_set_io(stack, io);
    if (rc == KOX_OK) rc = demo_secure_channel(stack);
    if (rc == KOX_OK) rc = kox_open(stack);
    printf("  %-18s -> %s\n", "open", status_name(rc));
    if (rc == KOX_OK) show_connection(stack);
    if (rc == KOX_OK) {
        kox_annotation_start(stack);
        rc = annotated(stack, "Reader information", show_info(stack));
    }
    if (rc == KOX_OK) {
        kox_annotation_start(stack);
        rc = annotated(stack, "Configuration value round trip", configuration_round_trip(stack));
    }
    if (rc == KOX_OK) {
        kox_annotation_start(stack);
        rc = annotated(stack, "Waiting for a card", wait_for_card(stack, seconds));
    }
    remember_log(stack);
    kox_destroy(stack);
    return rc;
}

/* Every connected USB reader, one after the other; the first failure wins. */
static kox_errcode run_usb(long seconds, const char *log_dir) {
    kox_ioiter *it = kox_ioiter_create();
    if (!it) return KOX_ERR_OUT_OF_MEMORY;
    kox_errcode result = KOX_ERR_NO_DEVICE_FOUND;
    kox_protocol *io = NULL;
    unsigned n = 0;
    while (kox_ioiter_next(it, &io) == KOX_OK && io) {
        const char *kind = NULL, *name = NULL;
        kox_frame id;
        kox_frame_init(&id);
        kox_errcode rc = kox_get_io_id(io, &kind, &id);
        kox_get_friendly_name(io, &name);
        printf("USB reader %u: %s %s \"%s\"\n", ++n, rc == KOX_OK ? kind : "?",
               rc == KOX_OK ? (const char *)id.data : status_name(rc), name ? name : "");
        kox_frame_deinit(&id);
        rc = run_sequence(io, seconds, log_dir);
        if (result == KOX_ERR_NO_DEVICE_FOUND || result == KOX_OK) result = rc;
    }
    kox_ioiter_destroy(&it);
    if (!n) printf("  no USB reader found\n");
    return result;
}

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s PORT|usb [SECONDS [LOG_DIR]]\n", argv[0]);
        return 2;
    }
    long seconds = argc > 2 ? strtol(argv[2], NULL, 10) : 10;
    const char *log_dir = argc > 3 ? argv[3] : NULL;
    kox_errcode rc;
    if (strcmp(argv[1], "usb") == 0) {
        printf("kox_lib %s, USB readers\n", kox_get_version());
        rc = run_usb(seconds, log_dir);
    } else {
        printf("kox_lib %s, reader on %s\n", kox_get_version(), argv[1]);
        rc = run_sequence(kox_create_rs232(argv[1], 115200, 'N'), seconds, log_dir);
    }
    printf("result: %s\n", status_name(rc));
    for (unsigned i = 0; i < log_count; ++i) printf("traffic log: %s\n", logs[i]);
    return rc == KOX_OK ? 0 : 1;
}
