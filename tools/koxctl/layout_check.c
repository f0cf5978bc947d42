/* Parameters checked against the layout the command table gives a command
 * (kox_lib/catalog/command_table.h): fields in wire order, u8/u16/u32,
 * bytes[N], bytes[field], bytes[], groups repeated as a field says or to the
 * end, '?' for a field that may be absent. A layout is matched with
 * backtracking over the optional fields; a group's repetitions take the
 * first way that fits. */
#include "koxctl.h"

#include <stdlib.h>
#include <string.h>

#include "command_table.h"

enum { tokens_max = 24, bindings_max = 24, depth_max = 4 };

typedef struct token {
    const char *text; /* "name:type" or the inside of a group */
    size_t len;
    bool group;
    const char *count; /* the group's count field, NULL: to the end */
    size_t count_len;
} token;

typedef struct scope {
    struct {
        const char *name;
        size_t len;
        uint32_t value;
    } b[bindings_max];
    int n;
} scope;

typedef struct input {
    const uint8_t *data;
    size_t len;
} input;

static int tokenize(const char *s, size_t len, token *out) {
    int n = 0;
    size_t i = 0;
    while (i < len) {
        while (i < len && s[i] == ' ') ++i;
        if (i >= len) break;
        if (n == tokens_max) return -1;
        token *t = &out[n++];
        memset(t, 0, sizeof *t);
        if (s[i] == '(') {
            size_t depth = 0, j = i;
            for (; j < len; ++j) {
                if (s[j] == '(') ++depth;
                if (s[j] == ')' && --depth == 0) break;
            }
            if (j + 1 >= len || s[j + 1] != '*') return -1;
            t->group = true;
            t->text = s + i + 1;
            t->len = j - i - 1;
            i = j + 2;
            t->count = s + i;
            while (i < len && s[i] != ' ') ++i;
            t->count_len = (size_t)(s + i - t->count);
            if (!t->count_len) t->count = NULL;
        } else {
            t->text = s + i;
            while (i < len && s[i] != ' ') ++i;
            t->len = (size_t)(s + i - t->text);
        }
    }
    return n;
}

static bool lookup(const scope *s, const char *name, size_t len, uint32_t *value) {
    for (int i = s->n - 1; i >= 0; --i)
        if (s->b[i].len == len && memcmp(s->b[i].name, name, len) == 0) {
            *value = s->b[i].value;
            return true;
        }
    return false;
}

static void bind(scope *s, const char *name, size_t len, uint32_t value) {
    if (s->n == bindings_max) return;
    s->b[s->n].name = name;
    s->b[s->n].len = len;
    s->b[s->n].value = value;
    ++s->n;
}

/* Bytes one field takes at `pos` (binding integers); -1: it does not fit,
 * -2: a layout this check does not read. */
static long field_size(const token *t, const input *in, size_t pos, scope *s) {
    const char *colon = memchr(t->text, ':', t->len);
    if (!colon) return -2;
    const char *type = colon + 1;
    size_t type_len = (size_t)(t->text + t->len - type);
    if (type_len && type[type_len - 1] == '?') --type_len;
    size_t left = in->len - pos;
    size_t width = 0;
    if (type_len == 2 && memcmp(type, "u8", 2) == 0) width = 1;
    if (type_len == 3 && memcmp(type, "u16", 3) == 0) width = 2;
    if (type_len == 3 && memcmp(type, "u32", 3) == 0) width = 4;
    if (width) {
        if (left < width) return -1;
        uint32_t v = 0;
        for (size_t i = 0; i < width; ++i) v = v << 8 | in->data[pos + i];
        bind(s, t->text, (size_t)(colon - t->text), v);
        return (long)width;
    }
    if (type_len < 7 || memcmp(type, "bytes[", 6) != 0 || type[type_len - 1] != ']') return -2;
    const char *arg = type + 6;
    size_t arg_len = type_len - 7;
    if (arg_len == 0) return (long)left;
    uint32_t n = 0;
    if (arg[0] >= '0' && arg[0] <= '9') {
        n = (uint32_t)strtoul(arg, NULL, 10);
    } else if (!lookup(s, arg, arg_len, &n)) {
        return -2;
    }
    return n <= left ? (long)n : -1;
}

static int match(const token *t, int i, int n, const input *in, size_t pos, scope s, bool to_end,
                 size_t *end, int depth);

/* One group token at `pos`: its repetitions, then the rest of the sequence. */
static int match_group(const token *t, int i, int n, const input *in, size_t pos, scope s,
                       bool to_end, size_t *end, int depth) {
    token inner[tokens_max];
    int m = tokenize(t[i].text, t[i].len, inner);
    if (m < 0 || depth >= depth_max) return -2;
    uint32_t count = 0;
    bool counted = t[i].count != NULL;
    if (counted && !lookup(&s, t[i].count, t[i].count_len, &count)) return -2;
    for (uint32_t k = 0; counted ? k < count : pos < in->len; ++k) {
        size_t next = pos;
        int r = match(inner, 0, m, in, pos, s, false, &next, depth + 1);
        if (r != 1) return r;
        if (!counted && next == pos) return 0;
        pos = next;
    }
    return match(t, i + 1, n, in, pos, s, to_end, end, depth);
}

/* 1: tokens [i, n) match from `pos` (to the end of the input when
 * `to_end`), *end where they stop; 0: they do not; -2: not checkable. */
static int match(const token *t, int i, int n, const input *in, size_t pos, scope s, bool to_end,
                 size_t *end, int depth) {
    if (i == n) {
        *end = pos;
        return !to_end || pos == in->len;
    }
    if (t[i].group) return match_group(t, i, n, in, pos, s, to_end, end, depth);
    bool optional = t[i].len && t[i].text[t[i].len - 1] == '?';
    scope with = s;
    long size = field_size(&t[i], in, pos, &with);
    if (size == -2) return -2;
    if (size >= 0) {
        int r = match(t, i + 1, n, in, pos + (size_t)size, with, to_end, end, depth);
        if (r != 0) return r;
    }
    return optional ? match(t, i + 1, n, in, pos, s, to_end, end, depth) : 0;
}

static const kox_command_row *row_of(uint16_t code) {
    for (size_t i = 0; i < sizeof kox_commands / sizeof kox_commands[0]; ++i)
        if (kox_commands[i].code == code) return &kox_commands[i];
    for (size_t i = 0;
         i < sizeof kox_commands_beyond_catalogue / sizeof kox_commands_beyond_catalogue[0]; ++i)
        if (kox_commands_beyond_catalogue[i].code == code) return &kox_commands_beyond_catalogue[i];
    return NULL;
}

const char *koxctl_params_layout(uint16_t code) {
    const kox_command_row *row = row_of(code);
    return row ? row->params : NULL;
}

bool koxctl_params_fit(uint16_t code, const uint8_t *params, size_t len) {
    const char *layout = koxctl_params_layout(code);
    if (!layout) return true;
    token t[tokens_max];
    int n = tokenize(layout, strlen(layout), t);
    if (n < 0) return true;
    input in = {params, len};
    scope s;
    s.n = 0;
    size_t end = 0;
    return match(t, 0, n, &in, 0, s, true, &end, 0) != 0;
}
