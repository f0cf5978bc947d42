/* The reader connection and the chosen card of the card subcommands. */
#include "card_session.h"

#include <string.h>

#include "kox_catalog.h"

enum { scan_capacity = 32 };

void koxctl_card_init(koxctl_card_session *s, const char *subcommand) {
    memset(s, 0, sizeof *s);
    s->subcommand = subcommand;
    koxctl_reader_defaults(&s->reader);
}

bool koxctl_card_option(koxctl_card_session *s, int argc, char **argv, int *i, int *rc) {
    *rc = KOXCTL_EXIT_OK;
    if (koxctl_parse_reader_option(s->subcommand, argc, argv, i, &s->reader, rc)) return true;
    bool missing = false;
    const char *v = koxctl_option_value(argc, argv, i, "--uid", &missing);
    if (missing) {
        *rc = koxctl_usage_error(s->subcommand, "--uid needs the card's UID in hex");
        return true;
    }
    if (!v) return false;
    if (!koxctl_parse_hex(v, s->uid, sizeof s->uid, &s->uid_len))
        *rc = koxctl_usage_error(s->subcommand, "--uid needs 1 to 10 hex bytes, not '%s'", v);
    s->has_uid = true;
    return true;
}

int koxctl_card_open(koxctl_card_session *s) {
    int rc = koxctl_check_reader_options(s->subcommand, &s->reader);
    if (rc != KOXCTL_EXIT_OK) return rc;
    s->stack = kox_create();
    kox_errcode status = s->stack ? kox_set_io(s->stack, koxctl_reader_transport(&s->reader))
                                  : KOX_ERR_OUT_OF_MEMORY;
    if (status == KOX_OK) status = koxctl_add_trace(s->stack);
    if (status != KOX_OK) {
        koxctl_card_failure(s->subcommand, "cannot set up the connection", status);
        return KOXCTL_EXIT_FAILED;
    }
    bool ambiguous_id = false;
    status = koxctl_open_reader(s->stack, &s->reader, &ambiguous_id);
    if (status != KOX_OK) {
        koxctl_report_open_failure(s->subcommand, s->stack, &s->reader, status, ambiguous_id,
                                   false);
        return KOXCTL_EXIT_FAILED;
    }
    return KOXCTL_EXIT_OK;
}

static bool same_uid(const koxctl_card_session *s, const kox_card_info *c) {
    return c->uid_len == s->uid_len && memcmp(c->uid, s->uid, s->uid_len) == 0;
}

int koxctl_card_pick(koxctl_card_session *s, bool (*fits)(const kox_card_info *),
                     const char *what) {
    kox_card_info cards[scan_capacity];
    size_t n = 0;
    kox_errcode rc = kox_card_scan(s->stack, cards, scan_capacity, &n);
    if (rc != KOX_OK && rc != KOX_ERR_BUFFER_OVERFLOW) {
        koxctl_card_failure(s->subcommand, "looking for cards", rc);
        return KOXCTL_EXIT_FAILED;
    }
    if (n > scan_capacity) n = scan_capacity;
    const kox_card_info *chosen = NULL;
    for (size_t i = 0; i < n && !chosen; ++i)
        if (s->has_uid ? same_uid(s, &cards[i]) : (!fits || fits(&cards[i]))) chosen = &cards[i];
    if (!chosen) {
        if (s->has_uid)
            fprintf(stderr, "koxctl %s: no card with that UID in the field\n", s->subcommand);
        else
            fprintf(stderr, "koxctl %s: %s in the field\n", s->subcommand,
                    n ? "no fitting card" : "no card");
        if (!s->has_uid && what) fprintf(stderr, "  (it needs %s)\n", what);
        return KOXCTL_EXIT_FAILED;
    }
    s->card = *chosen;
    rc = kox_card_select(s->stack, &s->card);
    if (rc != KOX_OK) {
        koxctl_card_failure(s->subcommand, "selecting the card", rc);
        return KOXCTL_EXIT_FAILED;
    }
    return KOXCTL_EXIT_OK;
}

void koxctl_card_close(koxctl_card_session *s) {
    if (s->stack) kox_destroy(s->stack);
    s->stack = NULL;
}

const char *koxctl_card_status_name(kox_errcode rc) {
    const char *name = kox_card_status_name(rc);
    return name ? name : kox_map_errcode(rc);
}

void koxctl_card_failure(const char *subcommand, const char *what, kox_errcode rc) {
    const char *name = kox_card_status_name(rc);
    if (!name) {
        koxctl_print_failure(subcommand, what, rc);
        return;
    }
    fprintf(stderr, "koxctl %s: %s: %s (0x%08X)\n", subcommand, what, name, (unsigned)rc);
    koxctl_print_indented(stderr, kox_card_status_text(rc), 2);
}

void koxctl_json_card_status(FILE *out, const char *key, kox_errcode rc) {
    fprintf(out, "\"%s\":%u,\"%s_name\":", key, (unsigned)rc, key);
    const char *name = koxctl_card_status_name(rc);
    if (name)
        koxctl_json_string(out, name);
    else
        fputs("null", out);
}

void koxctl_print_hex(FILE *out, const uint8_t *data, size_t len) {
    for (size_t i = 0; i < len; ++i) fprintf(out, "%s%02X", i ? " " : "", data[i]);
}
