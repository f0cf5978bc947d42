/* koxctl scan: every card in the field, decoded. */
#include "card_session.h"

enum { scan_max = 32 };

static void print_json_card(const kox_card_info *c) {
    printf("{\"technology\":\"%s\",\"kind\":\"%s\",\"uid\":", kox_card_tech_name(c->tech),
           kox_card_kind_name(c->kind));
    koxctl_json_hex(stdout, c->uid, c->uid_len);
    if (c->tech == KOX_CARD_TECH_ISO14443A) {
        printf(",\"atqa\":");
        koxctl_json_hex(stdout, c->atqa, 2);
        printf(",\"sak\":%u,\"ats\":", c->sak);
        if (c->ats_len)
            koxctl_json_hex(stdout, c->ats, c->ats_len);
        else
            printf("null");
    } else if (c->tech == KOX_CARD_TECH_ISO14443B) {
        printf(",\"atqb\":");
        koxctl_json_hex(stdout, c->atqb, c->atqb_len);
    } else {
        if (c->has_dsfid) printf(",\"dsfid\":%u", c->dsfid);
        if (c->has_afi) printf(",\"afi\":%u", c->afi);
        if (c->has_ic_ref) printf(",\"ic_ref\":%u", c->ic_ref);
        if (c->has_memory_size)
            printf(",\"block_size\":%u,\"block_count\":%u", c->block_size, c->block_count);
    }
    printf("}\n");
}

static const char *tech_title(kox_card_tech tech) {
    switch (tech) {
    case KOX_CARD_TECH_ISO14443A:
        return "ISO/IEC 14443 A";
    case KOX_CARD_TECH_ISO14443B:
        return "ISO/IEC 14443 B";
    case KOX_CARD_TECH_ISO15693:
        return "ISO/IEC 15693";
    }
    return "?";
}

static void print_field(const char *name, const uint8_t *data, size_t len) {
    printf("    %-6s ", name);
    koxctl_print_hex(stdout, data, len);
    putchar('\n');
}

static void print_card(size_t index, const kox_card_info *c) {
    printf("%zu: %s, %s\n", index + 1, tech_title(c->tech), kox_card_kind_name(c->kind));
    print_field(c->tech == KOX_CARD_TECH_ISO14443B ? "PUPI:" : "UID:", c->uid, c->uid_len);
    if (c->tech == KOX_CARD_TECH_ISO14443A) {
        print_field("ATQA:", c->atqa, 2);
        print_field("SAK:", &c->sak, 1);
        if (c->ats_len) print_field("ATS:", c->ats, c->ats_len);
    } else if (c->tech == KOX_CARD_TECH_ISO14443B) {
        print_field("ATQB:", c->atqb, c->atqb_len);
    } else {
        if (c->has_dsfid) print_field("DSFID:", &c->dsfid, 1);
        if (c->has_afi) print_field("AFI:", &c->afi, 1);
        if (c->has_ic_ref) print_field("IC:", &c->ic_ref, 1);
        if (c->has_memory_size)
            printf("    memory %u blocks of %u bytes\n", c->block_count, c->block_size);
    }
}

int koxctl_run_scan(int argc, char **argv) {
    koxctl_card_session s;
    koxctl_card_init(&s, "scan");
    for (int i = 0; i < argc; ++i) {
        int rc;
        if (koxctl_parse_reader_option("scan", argc, argv, &i, &s.reader, &rc)) {
            if (rc != KOXCTL_EXIT_OK) return rc;
            continue;
        }
        return koxctl_usage_error("scan", "unknown argument '%s'", argv[i]);
    }
    int rc = koxctl_card_open(&s);
    if (rc != KOXCTL_EXIT_OK) {
        koxctl_card_close(&s);
        return rc;
    }
    kox_card_info cards[scan_max];
    size_t n = 0;
    kox_errcode status = kox_card_scan(s.stack, cards, scan_max, &n);
    koxctl_card_close(&s);
    if (status != KOX_OK && status != KOX_ERR_BUFFER_OVERFLOW) {
        koxctl_card_failure("scan", "looking for cards", status);
        return KOXCTL_EXIT_FAILED;
    }
    size_t shown = n < scan_max ? n : scan_max;
    for (size_t i = 0; i < shown; ++i) {
        if (koxctl_options.json)
            print_json_card(&cards[i]);
        else
            print_card(i, &cards[i]);
    }
    if (n > shown) fprintf(stderr, "koxctl scan: %zu more cards not shown\n", n - shown);
    if (n == 0) fprintf(stderr, "koxctl scan: no card in the field\n");
    return n ? KOXCTL_EXIT_OK : KOXCTL_EXIT_FAILED;
}
