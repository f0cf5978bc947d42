/* koxctl ndef: the NDEF message of the tag in the field (NFC Forum Type 2,
 * 4 and 5 tags, MIFARE Classic): read it, write a URI, a text or a MIME
 * record, format a blank tag. */
#include "card_session.h"
#include "ndef_print.h"

#include <stdlib.h>
#include <string.h>

enum { message_max = 0xFFFE, file_max = 0xFFF0 };

typedef struct ndef_request {
    koxctl_card_session session;
    const char *action; /* read, write, format */
    const char *uri, *text, *lang, *mime, *mime_file;
    bool utf16;
} ndef_request;

static uint8_t message[message_max];
static uint8_t payload[message_max];

static bool has_ndef_mapping(const kox_card_info *c) {
    return c->kind != KOX_CARD_KIND_UNKNOWN;
}

/* Reads up to file_max bytes of `path` ("-": standard input) into payload. */
static bool read_payload(const char *path, size_t *len) {
    bool from_stdin = strcmp(path, "-") == 0;
    FILE *in = from_stdin ? stdin : fopen(path, "rb");
    if (!in) {
        fprintf(stderr, "koxctl ndef: cannot open %s\n", path);
        return false;
    }
    *len = fread(payload, 1, file_max, in);
    bool too_big = fgetc(in) != EOF, failed = ferror(in);
    if (!from_stdin) fclose(in);
    if (too_big || failed)
        fprintf(stderr, "koxctl ndef: %s: %s\n", path,
                failed ? "cannot be read" : "larger than an NDEF message can be");
    return !too_big && !failed;
}

/* The message of the write request into `message`; an exit code. */
static int build_message(const ndef_request *req, size_t *len) {
    kox_ndef_record record;
    kox_errcode rc;
    size_t data_len = 0;
    if (req->uri)
        rc = kox_ndef_uri(req->uri, payload, sizeof payload, &record);
    else if (req->text)
        rc = kox_ndef_text(req->text, req->lang ? req->lang : "en", req->utf16, payload,
                           sizeof payload, &record);
    else if (!read_payload(req->mime_file, &data_len))
        return KOXCTL_EXIT_FAILED;
    else
        rc = kox_ndef_mime(req->mime, payload, data_len, &record);
    if (rc == KOX_ERR_INVALID_API_CALL)
        return koxctl_usage_error("ndef", "%s", req->mime ? "the MIME type needs a '/' (text/plain)"
                                                          : "the text is not UTF-8 or the language "
                                                            "code is not 1 to 63 bytes");
    if (rc == KOX_OK) rc = kox_ndef_encode(&record, 1, message, sizeof message, len);
    if (rc != KOX_OK) {
        koxctl_card_failure("ndef", "cannot build the message", rc);
        return KOXCTL_EXIT_FAILED;
    }
    return KOXCTL_EXIT_OK;
}

static int do_read(ndef_request *req) {
    size_t len = 0;
    kox_errcode rc = kox_card_ndef_read(req->session.stack, &req->session.card, message,
                                        sizeof message, &len);
    if (rc != KOX_OK) {
        koxctl_card_failure("ndef", "read", rc);
        return KOXCTL_EXIT_FAILED;
    }
    bool ok = koxctl_options.json ? koxctl_print_ndef_json(message, len)
                                  : koxctl_print_ndef(message, len);
    return ok ? KOXCTL_EXIT_OK : KOXCTL_EXIT_FAILED;
}

static int do_write(ndef_request *req) {
    size_t len = 0;
    int exit_code = build_message(req, &len);
    if (exit_code != KOXCTL_EXIT_OK) return exit_code;
    size_t capacity = 0;
    kox_errcode rc = kox_card_ndef_capacity(req->session.stack, &req->session.card, &capacity);
    if (rc == KOX_OK) rc = kox_card_ndef_write(req->session.stack, &req->session.card, message, len);
    if (rc == KOX_CARD_ERR_CAPACITY)
        fprintf(stderr, "koxctl ndef: the message has %zu bytes, the tag takes %zu\n", len,
                capacity);
    if (rc != KOX_OK) {
        koxctl_card_failure("ndef", "write", rc);
        return KOXCTL_EXIT_FAILED;
    }
    if (koxctl_options.json)
        printf("{\"written\":%zu,\"capacity\":%zu}\n", len, capacity);
    else
        printf("wrote an NDEF message of %zu bytes (the tag takes %zu)\n", len, capacity);
    return KOXCTL_EXIT_OK;
}

static int do_format(ndef_request *req) {
    kox_errcode rc = kox_card_ndef_format(req->session.stack, &req->session.card);
    size_t capacity = 0;
    if (rc == KOX_OK) rc = kox_card_ndef_capacity(req->session.stack, &req->session.card, &capacity);
    if (rc != KOX_OK) {
        koxctl_card_failure("ndef", "format", rc);
        return KOXCTL_EXIT_FAILED;
    }
    if (koxctl_options.json)
        printf("{\"formatted\":true,\"capacity\":%zu}\n", capacity);
    else
        printf("formatted for NDEF, with an empty message; room for %zu bytes\n", capacity);
    return KOXCTL_EXIT_OK;
}

/* --uri, --text, --lang, --utf16, --mime TYPE FILE. */
static int parse_content(int argc, char **argv, int *i, ndef_request *req, bool *taken) {
    bool missing = false;
    const char *v;
    *taken = true;
    if ((v = koxctl_option_value(argc, argv, i, "--uri", &missing))) {
        req->uri = v;
    } else if ((v = koxctl_option_value(argc, argv, i, "--text", &missing))) {
        req->text = v;
    } else if ((v = koxctl_option_value(argc, argv, i, "--lang", &missing))) {
        req->lang = v;
    } else if ((v = koxctl_option_value(argc, argv, i, "--mime", &missing))) {
        if (*i + 1 >= argc) return koxctl_usage_error("ndef", "--mime needs a type and a file");
        req->mime = v;
        req->mime_file = argv[++*i];
    } else if (strcmp(argv[*i], "--utf16") == 0) {
        req->utf16 = true;
    } else if (missing) {
        return koxctl_usage_error("ndef", "%s needs a value", argv[*i]);
    } else {
        *taken = false;
    }
    return KOXCTL_EXIT_OK;
}

static int check_request(const ndef_request *req) {
    if (!req->action) return koxctl_usage_error("ndef", "needs read, write or format");
    bool write = strcmp(req->action, "write") == 0;
    int contents = !!req->uri + !!req->text + !!req->mime;
    if (!write && strcmp(req->action, "read") && strcmp(req->action, "format"))
        return koxctl_usage_error("ndef", "no action '%s' (read, write or format)", req->action);
    if (write && contents != 1)
        return koxctl_usage_error("ndef", "write needs one of --uri, --text or --mime");
    if (!write && (contents || req->lang || req->utf16))
        return koxctl_usage_error("ndef", "--uri, --text, --lang and --mime belong to write");
    if ((req->lang || req->utf16) && !req->text)
        return koxctl_usage_error("ndef", "--lang and --utf16 go with --text");
    return KOXCTL_EXIT_OK;
}

int koxctl_run_ndef(int argc, char **argv) {
    static ndef_request req;
    memset(&req, 0, sizeof req);
    koxctl_card_init(&req.session, "ndef");
    for (int i = 0; i < argc; ++i) {
        int rc;
        bool taken;
        if (koxctl_card_option(&req.session, argc, argv, &i, &rc) ||
            (rc = parse_content(argc, argv, &i, &req, &taken), taken)) {
            if (rc != KOXCTL_EXIT_OK) return rc;
        } else if (!req.action && argv[i][0] != '-') {
            req.action = argv[i];
        } else {
            return koxctl_usage_error("ndef", "unknown argument '%s'", argv[i]);
        }
    }
    int rc = check_request(&req);
    if (rc != KOXCTL_EXIT_OK) return rc;
    rc = koxctl_card_open(&req.session);
    if (rc == KOXCTL_EXIT_OK)
        rc = koxctl_card_pick(&req.session, has_ndef_mapping,
                              "an NFC Forum tag of type 2, 4 or 5, or a MIFARE Classic card");
    if (rc == KOXCTL_EXIT_OK) {
        if (strcmp(req.action, "read") == 0)
            rc = do_read(&req);
        else if (strcmp(req.action, "write") == 0)
            rc = do_write(&req);
        else
            rc = do_format(&req);
    }
    koxctl_card_close(&req.session);
    return rc;
}
