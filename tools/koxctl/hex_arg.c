/* Hex byte arguments as users write them: "010aff", "0x010aff", "01:0a:ff"
 * and one quoted "01 0a ff" (also "0x01 0x0a"), every group an even number
 * of digits. */
#include "koxctl.h"

#include <string.h>

static bool is_separator(char c) {
    return c == ' ' || c == ':' || c == '\t';
}

bool koxctl_parse_hex(const char *text, uint8_t *out, size_t capacity, size_t *len) {
    size_t n = 0;
    const char *p = text;
    bool any = false;
    while (*p) {
        while (is_separator(*p)) ++p;
        if (!*p) break;
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
        const char *start = p;
        while (*p && !is_separator(*p)) {
            int high = koxctl_hex_digit(p[0]), low = p[1] ? koxctl_hex_digit(p[1]) : -1;
            if (high < 0 || low < 0 || n == capacity) return false;
            out[n++] = (uint8_t)(high << 4 | low);
            p += 2;
        }
        if (p == start) return false; /* a lone 0x */
        any = true;
    }
    *len = n;
    return any;
}
