#include "ndef_print.h"

#include "card_session.h"

#include <stdlib.h>
#include <string.h>

enum { records_max = 64, nesting_max = 4 };

/* Text from a tag on the terminal: control characters as \xNN. */
static void print_safe(const char *text) {
    for (const unsigned char *c = (const unsigned char *)text; *c; ++c) {
        if (*c < 0x20 || *c == 0x7F)
            printf("\\x%02X", *c);
        else
            putchar(*c);
    }
}

static void print_type(const kox_ndef_record *r) {
    for (uint32_t i = 0; i < r->type_len; ++i) {
        unsigned char c = r->type[i];
        if (c < 0x20 || c >= 0x7F)
            printf("\\x%02X", c);
        else
            putchar(c);
    }
}

/* Parses into a fresh array; NULL after a message on stderr. */
static kox_ndef_record *parse(const uint8_t *msg, size_t len, size_t *count, uint8_t **work) {
    kox_ndef_record *records = calloc(records_max, sizeof *records);
    *work = malloc(len ? len : 1);
    kox_errcode rc = records && *work ? kox_ndef_parse(msg, len, records, records_max, count,
                                                       *work, len)
                                      : KOX_ERR_OUT_OF_MEMORY;
    if (rc == KOX_ERR_BUFFER_OVERFLOW && *count > records_max) rc = KOX_OK; /* shows the first */
    if (rc != KOX_OK) {
        koxctl_card_failure("ndef", "the message does not parse", rc);
        free(records);
        free(*work);
        *work = NULL;
        return NULL;
    }
    return records;
}

static bool print_records(const uint8_t *msg, size_t len, int depth);

static void print_record(const kox_ndef_record *r, int depth) {
    char text[1024], lang[64];
    if (kox_ndef_uri_text(r, text, sizeof text, NULL) == KOX_OK) {
        printf("URI ");
        print_safe(text);
    } else if (kox_ndef_text_decode(r, lang, sizeof lang, text, sizeof text, NULL) == KOX_OK) {
        printf("Text (%s): ", lang);
        print_safe(text);
    } else if (kox_ndef_record_is(r, KOX_NDEF_TNF_WELL_KNOWN, "Sp") && depth < nesting_max) {
        printf("Smart Poster:\n");
        print_records(r->payload, r->payload_len, depth + 1);
        return;
    } else if (r->tnf == KOX_NDEF_TNF_EMPTY) {
        printf("empty");
    } else {
        static const char *const kinds[] = {"empty",    "well-known", "MIME",    "URI type",
                                            "external", "unknown",    "unchanged"};
        printf("%s ", kinds[r->tnf]);
        print_type(r);
        printf(": %u byte%s", (unsigned)r->payload_len, r->payload_len == 1 ? "" : "s");
        if (r->payload_len) {
            printf("\n%*s  ", depth * 2, "");
            koxctl_print_hex(stdout, r->payload, r->payload_len);
        }
    }
    putchar('\n');
}

static bool print_records(const uint8_t *msg, size_t len, int depth) {
    size_t count = 0;
    uint8_t *work;
    kox_ndef_record *records = parse(msg, len, &count, &work);
    if (!records) return false;
    for (size_t i = 0; i < count && i < records_max; ++i) {
        printf("%*s%zu: ", depth * 2, "", i + 1);
        print_record(&records[i], depth);
    }
    free(records);
    free(work);
    return true;
}

bool koxctl_print_ndef(const uint8_t *msg, size_t len) {
    if (len == 0) {
        printf("empty NDEF message\n");
        return true;
    }
    return print_records(msg, len, 0);
}

static void json_record(const kox_ndef_record *r) {
    char text[1024], lang[64];
    bool utf16 = false;
    printf("{\"tnf\":%u,\"type\":", r->tnf);
    char type[256];
    memcpy(type, r->type ? (const char *)r->type : "", r->type_len);
    type[r->type_len] = '\0';
    koxctl_json_string(stdout, type);
    printf(",\"id\":");
    koxctl_json_hex(stdout, r->id, r->id_len);
    printf(",\"payload\":");
    koxctl_json_hex(stdout, r->payload, r->payload_len);
    if (kox_ndef_uri_text(r, text, sizeof text, NULL) == KOX_OK) {
        printf(",\"uri\":");
        koxctl_json_string(stdout, text);
    } else if (kox_ndef_text_decode(r, lang, sizeof lang, text, sizeof text, &utf16) == KOX_OK) {
        printf(",\"lang\":");
        koxctl_json_string(stdout, lang);
        printf(",\"text\":");
        koxctl_json_string(stdout, text);
        printf(",\"utf16\":%s", utf16 ? "true" : "false");
    }
    printf("}");
}

bool koxctl_print_ndef_json(const uint8_t *msg, size_t len) {
    size_t count = 0;
    uint8_t *work = NULL;
    kox_ndef_record *records = len ? parse(msg, len, &count, &work) : NULL;
    if (len && !records) return false;
    printf("{\"length\":%zu,\"message\":", len);
    koxctl_json_hex(stdout, msg, (uint32_t)len);
    printf(",\"records\":[");
    for (size_t i = 0; i < count && i < records_max; ++i) {
        if (i) putchar(',');
        json_record(&records[i]);
    }
    printf("]}\n");
    free(records);
    free(work);
    return true;
}
