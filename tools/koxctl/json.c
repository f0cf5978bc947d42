/* JSON output of koxctl --json: one object per line, keys fixed. */
#include "koxctl.h"

#include "kox_catalog.h"

/* Static storage starts at zero, so both options stay off until main() sets them. */
koxctl_global_options koxctl_options;

void koxctl_json_string(FILE *out, const char *text) {
    fputc('"', out);
    for (const unsigned char *c = (const unsigned char *)(text ? text : ""); *c; ++c) {
        if (*c == '"' || *c == '\\')
            fprintf(out, "\\%c", *c);
        else if (*c == '\n')
            fputs("\\n", out);
        else if (*c < 0x20 || *c == 0x7F)
            fprintf(out, "\\u%04x", *c);
        else
            fputc(*c, out);
    }
    fputc('"', out);
}

void koxctl_json_hex(FILE *out, const uint8_t *data, uint32_t len) {
    fputc('"', out);
    for (uint32_t i = 0; i < len; ++i) fprintf(out, "%02x", data[i]);
    fputc('"', out);
}

/* Writes two members without braces or a trailing comma, so the caller places them inside an
   object; `key` itself is not escaped. */
void koxctl_json_status(FILE *out, const char *key, kox_errcode status) {
    fprintf(out, "\"%s\":%u,\"%s_name\":", key, (unsigned)status, key);
    const char *name = kox_map_errcode(status);
    if (name)
        koxctl_json_string(out, name);
    else
        fputs("null", out);
}
