/* Helpers shared by the subcommands: numbers, names, printing. */
#include "koxctl.h"

#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "kox_catalog.h"

bool koxctl_parse_number(const char *text, uint32_t max, uint32_t *value) {
    if (!text || !*text || *text == '-' || *text == '+' || isspace((unsigned char)*text))
        return false;
    char *end = NULL;
    errno = 0;
    unsigned long long n = strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || n > max) return false;
    *value = (uint32_t)n;
    return true;
}

bool koxctl_same_name(const char *a, const char *b) {
    for (; *a && *b; ++a, ++b)
        if (tolower((unsigned char)*a) != tolower((unsigned char)*b)) return false;
    return *a == *b;
}

bool koxctl_command_code(const char *text, uint16_t *code) {
    uint32_t number;
    if (koxctl_parse_number(text, 0xFFFF, &number)) {
        *code = (uint16_t)number;
        return true;
    }
    /* Command codes are 16 bits: looking at every one is cheap and needs no
     * second table. */
    for (uint32_t candidate = 0; candidate <= 0xFFFF; ++candidate) {
        const char *name = kox_map_cmdcode(candidate);
        if (name && koxctl_same_name(name, text)) {
            *code = (uint16_t)candidate;
            return true;
        }
    }
    return false;
}

int koxctl_hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = (char)tolower((unsigned char)c);
    return (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
}

void koxctl_wipe(void *data, size_t len) {
    /* Writes through a volatile pointer are not dropped as dead stores. */
    volatile unsigned char *p = data;
    while (len--) *p++ = 0;
}

void koxctl_print_status_name(FILE *out, kox_errcode status) {
    const char *name = kox_map_errcode(status);
    if (name)
        fprintf(out, "%s (0x%08X)", name, (unsigned)status);
    else
        fprintf(out, "0x%08X", (unsigned)status);
}

enum { line_width = 79 };

/* Prints one line of a catalogue text wrapped at line_width; continuation
 * lines of a list item ("  * ...") hang under the item's text. */
static void print_wrapped_line(FILE *out, const char *line, size_t len, int indent) {
    while (len > 0 && line[len - 1] == ' ') --len;
    if (len == 0) {
        fputc('\n', out);
        return;
    }
    size_t lead = 0;
    while (lead < len && line[lead] == ' ') ++lead;
    size_t hang = lead + ((lead + 1 < len && line[lead] == '*' && line[lead + 1] == ' ') ? 2 : 0);
    int column = fprintf(out, "%*s%.*s", indent, "", (int)lead, line);
    size_t at = lead;
    bool first = true;
    while (at < len) {
        size_t end = at;
        while (end < len && line[end] != ' ') ++end;
        int word = (int)(end - at);
        if (!first && column + 1 + word > line_width) {
            column = fprintf(out, "\n%*s", indent + (int)hang, "") - 1;
        } else if (!first) {
            column += fprintf(out, " ");
        }
        column += fprintf(out, "%.*s", word, line + at);
        first = false;
        at = end;
        while (at < len && line[at] == ' ') ++at;
    }
    fputc('\n', out);
}

static bool is_word_char(char c) {
    return isalnum((unsigned char)c) != 0;
}

/* Copies `text` without the catalogue's markup: "**" (bold), '_' that opens
 * or closes an italic span (one not between two letters or digits, so that
 * names like kox_exec_cmd keep theirs) and '#' before a referenced name
 * ("#KOX_ERR_TIMEOUT"). `out` has room for strlen(text) + 1 bytes. */
void koxctl_plain_text(const char *text, char *out) {
    char prev = ' ';
    for (const char *c = text; *c; ++c) {
        if (c[0] == '*' && c[1] == '*') {
            ++c;
            continue;
        }
        if (*c == '_' && !(is_word_char(prev) && is_word_char(c[1]))) continue;
        if (*c == '#' && (prev == ' ' || prev == '(' || prev == '\n') &&
            (isalpha((unsigned char)c[1]) || c[1] == '_'))
            continue;
        *out++ = *c;
        prev = *c;
    }
    *out = '\0';
}

void koxctl_print_device_text(FILE *out, const char *text) {
    for (; *text; ++text) {
        unsigned char c = (unsigned char)*text;
        fputc(c < 0x20 || c == 0x7F ? '?' : c, out);
    }
}

void koxctl_print_indented(FILE *out, const char *text, int indent) {
    char *plain = malloc(strlen(text) + 1);
    if (plain) {
        koxctl_plain_text(text, plain);
        text = plain;
    }
    for (;;) {
        const char *end = strchr(text, '\n');
        size_t len = end ? (size_t)(end - text) : strlen(text);
        print_wrapped_line(out, text, len, indent);
        if (!end) break;
        text = end + 1;
    }
    free(plain);
}

int koxctl_usage_error(const char *subcommand, const char *format, ...) {
    va_list args;
    va_start(args, format);
    fprintf(stderr, "koxctl%s%s: ", subcommand ? " " : "", subcommand ? subcommand : "");
    vfprintf(stderr, format, args);
    va_end(args);
    fprintf(stderr, "\nTry 'koxctl %s%s--help'.\n", subcommand ? subcommand : "",
            subcommand ? " " : "");
    return KOXCTL_EXIT_USAGE;
}
