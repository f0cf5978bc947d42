/* koxctl watch: readers appearing and disappearing (USB enumeration at an
 * interval, serial ports given on the command line) and, on every opened
 * reader, cards entering and leaving the field (polled with VHL.Select and
 * VHL.GetSnr). One line per event; Ctrl-C ends it. */
#define _POSIX_C_SOURCE 200809L

#include "koxctl.h"

#include <signal.h>
#include <string.h>
#include <time.h>

#include "kox_cmd.h"
#include "kox_host.h"
#include "kox_ioiter.h"
#include "kox_rs232.h"
#include "kox_usb_hid.h"

enum {
    readers_max = 32,
    snr_max = 32,
    vhl_select = 0x0100,
    vhl_get_snr = 0x0101,
    poll_timeout_ms = 1000
};

typedef struct watched_reader {
    char id[KOX_MAX_PATH + 8]; /* "usb:<serial number>" or "port:<port>" */
    const char *port;          /* serial port from the command line, or NULL */
    kox_protocol *stack;       /* opened, or NULL */
    bool seen;                 /* found by this round's enumeration (USB) */
    bool card;                 /* a card is in the field */
    bool told;                 /* the port's open failure was reported */
    uint8_t snr[snr_max];
    uint32_t snr_len;
} watched_reader;

static watched_reader readers[readers_max];
static size_t reader_count;
static volatile sig_atomic_t stop_requested;

static void request_stop(int signal_number) {
    (void)signal_number;
    stop_requested = 1;
}

/* Starts an event line: time, then the event and the reader. */
static void begin_event(const char *event, const watched_reader *r) {
    if (koxctl_options.json) {
        printf("{\"time\":\"");
        koxctl_print_time(stdout, true);
        printf("\",\"event\":\"%s\",\"reader\":", event);
        koxctl_json_string(stdout, r->id);
    } else {
        koxctl_print_time(stdout, false);
        printf(" %s %s", event, r->id);
    }
}

static void end_event(void) {
    printf(koxctl_options.json ? "}\n" : "\n");
    fflush(stdout);
}

static void card_event(const char *event, const watched_reader *r, int card_type) {
    begin_event(event, r);
    if (koxctl_options.json) {
        printf(",\"snr\":");
        koxctl_json_hex(stdout, r->snr, r->snr_len);
        if (card_type >= 0) printf(",\"card_type\":%d", card_type);
    } else {
        printf(" snr ");
        for (uint32_t i = 0; i < r->snr_len; ++i) printf("%02X", r->snr[i]);
        if (card_type >= 0) printf(" type 0x%02X", card_type);
    }
    end_event();
}

static void reader_event(const char *event, const watched_reader *r, const char *product,
                         const char *path) {
    begin_event(event, r);
    if (koxctl_options.json && product) {
        printf(",\"product\":");
        koxctl_json_string(stdout, product);
        printf(",\"path\":");
        koxctl_json_string(stdout, path);
    } else if (product) {
        printf(" \"");
        koxctl_print_device_text(stdout, product);
        printf("\" ");
        koxctl_print_device_text(stdout, path);
    }
    end_event();
}

static void forget_stack(watched_reader *r) {
    if (r->card) card_event("card_left", r, -1);
    r->card = false;
    kox_destroy(r->stack);
    r->stack = NULL;
}

/* A stack over `io` (taken), opened; NULL when it cannot be opened. */
static kox_protocol *open_stack(kox_protocol *io) {
    kox_protocol *stack = kox_create();
    if (!stack) {
        kox_destroy(io);
        return NULL;
    }
    if (kox_set_io(stack, io) != KOX_OK || koxctl_add_trace(stack) != KOX_OK ||
        kox_open(stack) != KOX_OK) {
        kox_destroy(stack);
        return NULL;
    }
    return stack;
}

static watched_reader *find_reader(const char *id) {
    for (size_t i = 0; i < reader_count; ++i)
        if (strcmp(readers[i].id, id) == 0) return &readers[i];
    return NULL;
}

/* One USB reader of this round's enumeration: new ones are opened. */
static void take_usb_reader(kox_protocol *io) {
    kox_usb_hid_info info;
    const char *product = NULL;
    char id[sizeof readers[0].id];
    if (kox_get_usb_hid_info(io, &info) != KOX_OK) {
        kox_destroy(io);
        return;
    }
    snprintf(id, sizeof id, "usb:%lld", (long long)info.serial_number);
    watched_reader *r = find_reader(id);
    if (r || reader_count == readers_max) {
        if (r) r->seen = true;
        kox_destroy(io);
        return;
    }
    r = &readers[reader_count++];
    memset(r, 0, sizeof *r);
    memcpy(r->id, id, sizeof id);
    r->seen = true;
    kox_get_friendly_name(io, &product);
    reader_event("reader_added", r, product ? product : "", info.path);
    r->stack = open_stack(io);
    if (!r->stack)
        fprintf(stderr, "koxctl watch: %s cannot be opened (koxctl list -v tells why)\n", id);
}

static void enumerate_usb(void) {
    for (size_t i = 0; i < reader_count; ++i) readers[i].seen = false;
    kox_ioiter *it = kox_ioiter_create();
    kox_protocol *io = NULL;
    for (;;) {
        kox_errcode rc = kox_ioiter_next(it, &io);
        if (rc == KOX_ERR_OUT_OF_MEMORY) continue;
        if (rc != KOX_OK || !io) break;
        take_usb_reader(io);
    }
    kox_ioiter_destroy(&it);
    for (size_t i = 0; i < reader_count;) {
        watched_reader *r = &readers[i];
        if (r->port || r->seen) {
            ++i;
            continue;
        }
        forget_stack(r);
        reader_event("reader_removed", r, NULL, NULL);
        *r = readers[--reader_count];
    }
}

/* Opens a serial reader that is not opened yet; a port that answers again
 * after it went away is added again. */
static void open_serial_reader(watched_reader *r) {
    if (r->stack) return;
    kox_protocol *io = kox_create_rs232(r->port, 115200, 'N');
    r->stack = open_stack(io);
    if (r->stack) {
        reader_event("reader_added", r, NULL, NULL);
        r->told = false;
    } else if (!r->told) {
        fprintf(stderr, "koxctl watch: %s cannot be opened yet; tried again every round\n",
                r->port);
        r->told = true;
    }
}

static bool is_reader_status(kox_errcode rc) {
    return (rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE;
}

/* Looks for a card in the field of `r` and reports what changed. */
static void poll_card(watched_reader *r) {
    static const uint8_t any_card[4] = {0, 0, 0, 0};
    uint8_t answer[snr_max];
    uint32_t len = 0;
    kox_errcode rc = kox_exec_cmd(r->stack, vhl_select, any_card, sizeof any_card, answer,
                                  sizeof answer, &len, poll_timeout_ms);
    int card_type = rc == KOX_OK && len > 0 ? answer[0] : -1;
    uint8_t snr[snr_max];
    uint32_t snr_len = 0;
    if (rc == KOX_OK)
        rc = kox_exec_cmd(r->stack, vhl_get_snr, NULL, 0, snr, sizeof snr, &snr_len,
                          poll_timeout_ms);
    if (rc != KOX_OK && !is_reader_status(rc)) {
        /* The line or the device failed: a serial reader went away. */
        if (r->port) {
            forget_stack(r);
            reader_event("reader_removed", r, NULL, NULL);
        }
        return;
    }
    bool same =
        r->card && rc == KOX_OK && snr_len == r->snr_len && memcmp(snr, r->snr, snr_len) == 0;
    if (same) return;
    if (r->card) card_event("card_left", r, -1);
    r->card = rc == KOX_OK;
    if (!r->card) return;
    memcpy(r->snr, snr, snr_len);
    r->snr_len = snr_len;
    card_event("card_entered", r, card_type);
}

/* Sleeps `ms` milliseconds, or until a stop is requested. */
static void pause_for(uint32_t ms) {
    for (uint32_t slept = 0; slept < ms && !stop_requested; slept += 20) {
        struct timespec step = {0, 20 * 1000000L};
        nanosleep(&step, NULL);
    }
}

static int parse_watch_options(int argc, char **argv, uint32_t *interval, bool *usb) {
    for (int i = 0; i < argc; ++i) {
        const char *arg = argv[i];
        if (strcmp(arg, "--no-usb") == 0) {
            *usb = false;
        } else if (strcmp(arg, "--interval") == 0 || strcmp(arg, "--port") == 0) {
            if (i + 1 >= argc) return koxctl_usage_error("watch", "%s needs a value", arg);
            const char *value = argv[++i];
            if (arg[2] == 'i' && (!koxctl_parse_number(value, 3600000, interval) || !*interval))
                return koxctl_usage_error("watch", "--interval needs milliseconds, not '%s'",
                                          value);
            if (arg[2] == 'p') {
                if (reader_count == readers_max)
                    return koxctl_usage_error("watch", "watches at most %d readers", readers_max);
                watched_reader *r = &readers[reader_count++];
                memset(r, 0, sizeof *r);
                r->port = value;
                snprintf(r->id, sizeof r->id, "port:%s", value);
            }
        } else {
            return koxctl_usage_error("watch", "unknown argument '%s'", arg);
        }
    }
    return KOXCTL_EXIT_OK;
}

int koxctl_run_watch(int argc, char **argv) {
    uint32_t interval = 500;
    bool usb = true;
    reader_count = 0;
    int rc = parse_watch_options(argc, argv, &interval, &usb);
    if (rc != KOXCTL_EXIT_OK) return rc;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
    while (!stop_requested) {
        if (usb) enumerate_usb();
        for (size_t i = 0; i < reader_count && !stop_requested; ++i) {
            if (readers[i].port) open_serial_reader(&readers[i]);
            if (readers[i].stack) poll_card(&readers[i]);
        }
        pause_for(interval);
    }
    for (size_t i = 0; i < reader_count; ++i) kox_destroy(readers[i].stack);
    return KOXCTL_EXIT_OK;
}
