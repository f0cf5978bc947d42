/* koxctl watch: readers appearing and disappearing (USB enumeration at an
 * interval, serial ports given on the command line) and, on every opened
 * reader, cards entering and leaving the field: every card a scan finds
 * (libkox_card), or, when it finds none, the one VHL.Select and VHL.GetSnr
 * find. One line per event; Ctrl-C ends it. */
#define _POSIX_C_SOURCE 200809L

#include "koxctl.h"

#include <signal.h>
#include <string.h>
#include <time.h>

#include "kox_card.h"
#include "kox_cmd.h"
#include "kox_host.h"
#include "kox_ioiter.h"
#include "kox_rs232.h"
#include "kox_usb_hid.h"

enum {
    readers_max = 32,
    cards_max = 16,
    snr_max = 32,
    vhl_select = 0x0100,
    vhl_get_snr = 0x0101,
    poll_timeout_ms = 1000
};

typedef struct watched_card {
    uint8_t snr[snr_max];
    uint32_t snr_len;
    const char *kind;       /* kox_card_kind_name(), "unknown" for a VHL-only card */
    const char *technology; /* kox_card_tech_name(), NULL for a VHL-only card */
    int vhl_type;           /* the VHL.Select answer, -1 for a scanned card */
} watched_card;

typedef struct watched_reader {
    char id[KOX_MAX_PATH + 8]; /* "usb:<serial number>" or "port:<port>" */
    const char *port;          /* serial port from the command line, or NULL */
    kox_protocol *stack;       /* opened, or NULL */
    bool seen;                 /* found by this round's enumeration (USB) */
    bool told;                 /* the port's open failure was reported */
    watched_card cards[cards_max]; /* in the field */
    size_t card_count;
} watched_reader;

/* The first reader_count entries are in use, without gaps. Removal moves the last entry into the
   hole, so a pointer or index into the table does not outlive enumerate_usb. */
static watched_reader readers[readers_max];
static size_t reader_count;
/* The signal handler does nothing but set this flag; the loops test it and leave in their own
   time. */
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
    /* Without the flush, events written to a pipe or file would sit in the buffer instead of
       arriving as they happen. */
    fflush(stdout);
}

/* card_entered names the card's kind (and technology, or the VHL.Select
 * answer of a card only VHL reached); card_left only its serial number. */
static void card_event(const char *event, const watched_reader *r, const watched_card *c,
                       bool entered) {
    begin_event(event, r);
    if (koxctl_options.json) {
        printf(",\"snr\":");
        koxctl_json_hex(stdout, c->snr, c->snr_len);
        if (entered) {
            printf(",\"card_type\":\"%s\"", c->kind);
            if (c->technology) printf(",\"technology\":\"%s\"", c->technology);
            if (c->vhl_type >= 0) printf(",\"vhl_type\":%d", c->vhl_type);
        }
    } else {
        printf(" snr ");
        for (uint32_t i = 0; i < c->snr_len; ++i) printf("%02X", c->snr[i]);
        if (entered && c->technology) printf(" type %s (%s)", c->kind, c->technology);
        if (entered && c->vhl_type >= 0) printf(" type %s (VHL 0x%02X)", c->kind, c->vhl_type);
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
    for (size_t i = 0; i < r->card_count; ++i) card_event("card_left", r, &r->cards[i], false);
    r->card_count = 0;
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
    /* The order matters: the trace layer is placed by walking the stack and has to be in it before
       opening. Without --trace that step returns KOX_OK and changes nothing. The first failure
       skips the rest. */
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
    /* A known reader is only marked as seen, and the new handle is dropped because the entry keeps
       its own stack. With the table full, an unknown reader is passed over and considered again
       next round. */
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
    /* Comes before open_stack, which takes io and may destroy it, while the product name was
       obtained from io. A reader that then fails to open stays in the table without a stack, so it
       is announced once and not retried until it has been unplugged. */
    reader_event("reader_added", r, product ? product : "", info.path);
    r->stack = open_stack(io);
    if (!r->stack)
        fprintf(stderr, "koxctl watch: %s cannot be opened (koxctl list -v tells why)\n", id);
}

static void enumerate_usb(void) {
    /* Mark and sweep: all marks are cleared, enumeration sets them again, and USB entries left
       unmarked are removed. */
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
    /* i stays put after a removal, because the last entry has moved into this slot and needs
       checking too. With three readers, removing index 0 brings index 2 there and leaves two. */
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
        /* Reported once per outage: told silences the following rounds and is cleared when the
           port opens, so a later loss is reported again. */
        fprintf(stderr, "koxctl watch: %s cannot be opened yet; tried again every round\n",
                r->port);
        r->told = true;
    }
}

/* True when the error belongs to the device group. poll_card takes such a status as an answer from
   a working reader, meaning no card, and other errors as a failed connection. */
static bool is_reader_status(kox_errcode rc) {
    return (rc & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE;
}

/* The one card VHL finds, for readers or cards the scan does not reach. */
static kox_errcode vhl_card(watched_reader *r, watched_card *out, size_t *count) {
    static const uint8_t any_card[4] = {0, 0, 0, 0};
    uint8_t answer[snr_max];
    uint32_t len = 0;
    kox_errcode rc = kox_exec_cmd(r->stack, vhl_select, any_card, sizeof any_card, answer,
                                  sizeof answer, &len, poll_timeout_ms);
    out->vhl_type = rc == KOX_OK && len > 0 ? answer[0] : -1;
    if (rc == KOX_OK)
        rc = kox_exec_cmd(r->stack, vhl_get_snr, NULL, 0, out->snr, sizeof out->snr,
                          &out->snr_len, poll_timeout_ms);
    out->kind = "unknown";
    out->technology = NULL;
    *count = rc == KOX_OK ? 1 : 0;
    return rc;
}

/* Every card in the field of `r`; a reader status means an empty field. */
static kox_errcode cards_in_field(watched_reader *r, watched_card *cards, size_t *count) {
    kox_card_info found[cards_max];
    size_t n = 0;
    kox_errcode rc = kox_card_scan(r->stack, found, cards_max, &n);
    if (rc == KOX_ERR_BUFFER_OVERFLOW) rc = KOX_OK, n = cards_max;
    if (rc == KOX_OK && n == 0) {
        rc = vhl_card(r, cards, count);
        return is_reader_status(rc) ? KOX_OK : rc;
    }
    for (size_t i = 0; rc == KOX_OK && i < n; ++i) {
        memcpy(cards[i].snr, found[i].uid, found[i].uid_len);
        cards[i].snr_len = found[i].uid_len;
        cards[i].kind = kox_card_kind_name(found[i].kind);
        cards[i].technology = kox_card_tech_name(found[i].tech);
        cards[i].vhl_type = -1;
    }
    *count = rc == KOX_OK ? n : 0;
    return is_reader_status(rc) ? KOX_OK : rc;
}

static bool holds(const watched_card *cards, size_t n, const watched_card *c) {
    for (size_t i = 0; i < n; ++i)
        if (cards[i].snr_len == c->snr_len && memcmp(cards[i].snr, c->snr, c->snr_len) == 0)
            return true;
    return false;
}

/* Looks for the cards in the field of `r` and reports what changed. */
static void poll_card(watched_reader *r) {
    watched_card now[cards_max];
    size_t n = 0;
    kox_errcode rc = cards_in_field(r, now, &n);
    if (rc != KOX_OK) {
        /* The line or the device failed: a serial reader went away. */
        if (r->port) {
            forget_stack(r);
            reader_event("reader_removed", r, NULL, NULL);
        }
        return;
    }
    for (size_t i = 0; i < r->card_count; ++i)
        if (!holds(now, n, &r->cards[i])) card_event("card_left", r, &r->cards[i], false);
    for (size_t i = 0; i < n; ++i)
        if (!holds(r->cards, r->card_count, &now[i])) card_event("card_entered", r, &now[i], true);
    memcpy(r->cards, now, n * sizeof now[0]);
    r->card_count = n;
}

/* Sleeps `ms` milliseconds, or until a stop is requested. */
static void pause_for(uint32_t ms) {
    /* Short steps keep the reaction to Ctrl-C quick. The pause is rounded up to whole steps: 500
       ms takes 25 of them, 50 ms takes three, so about 60 ms. */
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
            /* The third character tells the two options apart: 'i' for --interval, 'p' for --port.
               An interval of zero is refused, as it would leave no pause between rounds. */
            if (arg[2] == 'i' && (!koxctl_parse_number(value, 3600000, interval) || !*interval))
                return koxctl_usage_error("watch", "--interval needs milliseconds, not '%s'",
                                          value);
            if (arg[2] == 'p') {
                if (reader_count == readers_max)
                    return koxctl_usage_error("watch", "watches at most %d readers", readers_max);
                watched_reader *r = &readers[reader_count++];
                memset(r, 0, sizeof *r);
                /* The pointer into argv is kept, not copied, so argv has to outlive the watch. */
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
    if (!usb && reader_count == 0)
        return koxctl_usage_error("watch", "nothing to watch: --no-usb and no --port");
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
