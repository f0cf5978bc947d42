/* koxctl apdu: APDUs to the ISO 14443-4 card in the field, one from the
 * command line or a script of them (one a line, '#' comments) over one
 * connection. The reader command's length prefix is added and taken off;
 * each answer shows its status word and what it means. */
#include "card_session.h"

#include <string.h>

enum { apdu_max = 261, answer_max = 65536, line_max = 4096 };

typedef struct apdu_run {
    koxctl_card_session session;
    const char *script; /* -f FILE, "-" standard input */
    bool keep_going;
    uint8_t apdu[apdu_max];
    size_t apdu_len;
    bool unexpected; /* some status word was not a success */
} apdu_run;

static uint8_t answer[answer_max];

static bool is_layer4(const kox_card_info *c) {
    return c->kind == KOX_CARD_KIND_ISO14443_4;
}

/* Success and "more data available" (61XX), as scripts expect. */
static bool expected_sw(uint16_t sw) {
    return sw == 0x9000 || (sw & 0xFF00) == 0x6100;
}

static void print_exchange(const uint8_t *apdu, size_t len, kox_errcode rc, size_t n,
                           uint16_t sw) {
    if (koxctl_options.json) {
        printf("{\"apdu\":");
        koxctl_json_hex(stdout, apdu, (uint32_t)len);
        printf(",");
        koxctl_json_card_status(stdout, "status", rc);
        printf(",\"response\":");
        koxctl_json_hex(stdout, answer, rc == KOX_OK ? (uint32_t)n : 0);
        if (rc == KOX_OK)
            printf(",\"sw\":\"%04x\",\"sw_text\":\"%s\"}\n", sw, kox_card_sw_text(sw));
        else
            printf(",\"sw\":null,\"sw_text\":null}\n");
        return;
    }
    printf("> ");
    koxctl_print_hex(stdout, apdu, len);
    printf("\n< ");
    if (rc == KOX_OK) {
        if (n) {
            koxctl_print_hex(stdout, answer, n);
            printf("  ");
        }
        printf("%02X %02X: %s\n", sw >> 8, sw & 0xFF, kox_card_sw_text(sw));
    } else {
        printf("no answer\n");
    }
    fflush(stdout);
}

/* Sends one APDU; false when the run should stop. */
static bool exchange(apdu_run *run, const uint8_t *apdu, size_t len) {
    size_t n = 0;
    uint16_t sw = 0;
    kox_errcode rc = kox_card_transmit(run->session.stack, apdu, len, answer, sizeof answer, &n, &sw);
    print_exchange(apdu, len, rc, n, sw);
    if (rc != KOX_OK) {
        koxctl_card_failure("apdu", "exchange", rc);
        run->unexpected = true;
        return false;
    }
    if (!expected_sw(sw)) run->unexpected = true;
    return expected_sw(sw) || run->keep_going;
}

/* Takes the comment off a script line; answers whether anything is left. */
static bool strip_line(char *line) {
    char *hash = strchr(line, '#');
    if (hash) *hash = '\0';
    line[strcspn(line, "\r\n")] = '\0';
    return strspn(line, " \t") < strlen(line);
}

static int run_script(apdu_run *run) {
    bool from_stdin = strcmp(run->script, "-") == 0;
    FILE *in = from_stdin ? stdin : fopen(run->script, "r");
    if (!in) {
        fprintf(stderr, "koxctl apdu: cannot open %s\n", run->script);
        return KOXCTL_EXIT_FAILED;
    }
    char line[line_max];
    unsigned number = 0;
    int rc = KOXCTL_EXIT_OK;
    while (rc == KOXCTL_EXIT_OK && fgets(line, sizeof line, in)) {
        ++number;
        if (!strip_line(line)) continue;
        size_t len = 0;
        if (!koxctl_parse_hex(line, run->apdu, sizeof run->apdu, &len) || len < 4) {
            fprintf(stderr, "koxctl apdu: %s:%u: not an APDU in hex\n", run->script, number);
            rc = KOXCTL_EXIT_USAGE;
        } else if (!exchange(run, run->apdu, len)) {
            rc = KOXCTL_EXIT_FAILED;
        }
    }
    if (!from_stdin) fclose(in);
    return rc;
}

static int parse_apdu_args(int argc, char **argv, apdu_run *run) {
    for (int i = 0; i < argc; ++i) {
        int rc;
        if (koxctl_card_option(&run->session, argc, argv, &i, &rc)) {
            if (rc != KOXCTL_EXIT_OK) return rc;
        } else if (strcmp(argv[i], "-f") == 0 || strcmp(argv[i], "--file") == 0) {
            if (++i >= argc) return koxctl_usage_error("apdu", "-f needs a script file (- for stdin)");
            run->script = argv[i];
        } else if (strcmp(argv[i], "--keep-going") == 0) {
            run->keep_going = true;
        } else {
            size_t n = 0;
            if (!koxctl_parse_hex(argv[i], run->apdu + run->apdu_len,
                                  sizeof run->apdu - run->apdu_len, &n))
                return koxctl_usage_error("apdu", "'%s' is not hex bytes of an APDU", argv[i]);
            run->apdu_len += n;
        }
    }
    if (!run->script == !run->apdu_len)
        return koxctl_usage_error("apdu", "needs either the APDU in hex or -f <script>");
    if (!run->script && run->apdu_len < 4)
        return koxctl_usage_error("apdu", "an APDU has at least 4 bytes (CLA INS P1 P2)");
    return KOXCTL_EXIT_OK;
}

int koxctl_run_apdu(int argc, char **argv) {
    static apdu_run run;
    memset(&run, 0, sizeof run);
    koxctl_card_init(&run.session, "apdu");
    int rc = parse_apdu_args(argc, argv, &run);
    if (rc != KOXCTL_EXIT_OK) return rc;
    rc = koxctl_card_open(&run.session);
    if (rc == KOXCTL_EXIT_OK)
        rc = koxctl_card_pick(&run.session, is_layer4, "an ISO 14443-4 card (type A or B)");
    if (rc == KOXCTL_EXIT_OK) {
        if (run.script)
            rc = run_script(&run);
        else
            exchange(&run, run.apdu, run.apdu_len);
        if (rc == KOXCTL_EXIT_OK && run.unexpected) rc = KOXCTL_EXIT_FAILED;
    }
    koxctl_card_close(&run.session);
    return rc;
}
