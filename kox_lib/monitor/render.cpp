#include "monitor/render.h"

#include "kox_catalog.h"

#include <cinttypes>
#include <cstring>
#include <ctime>

namespace kox::monitor {
namespace {

// The buffer is written out once more than this many characters are
// pending, so that the longest entity ("&quot;") always fits behind them.
constexpr size_t kEscapeBuffer = 64;
constexpr size_t kEscapeFlushAt = 58;

const char *entity_for(char c, bool in_attribute) {
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return in_attribute ? "&quot;" : nullptr;
    default:
        return nullptr;
    }
}

constexpr const char *kErrPrefix = "KOX_ERR_";

} // namespace

void write_escaped(FILE *f, const char *text, bool in_attribute) {
    char buf[kEscapeBuffer];
    size_t pending = 0;
    for (const char *c = text; *c; ++c) {
        const char *entity = entity_for(*c, in_attribute);
        if (entity) {
            size_t n = std::strlen(entity);
            std::memcpy(buf + pending, entity, n);
            pending += n;
        } else {
            buf[pending++] = *c;
        }
        if (pending > kEscapeFlushAt) {
            fwrite(buf, 1, pending, f);
            pending = 0;
        }
    }
    if (pending) fwrite(buf, 1, pending, f);
}

void format_time_of_day(int64_t t, char (&out)[32]) {
    time_t seconds = time_t(t / 1000);
    tm local{};
    char hms[16] = "??:??:??";
    if (localtime_r(&seconds, &local)) strftime(hms, sizeof hms, "%H:%M:%S", &local);
    snprintf(out, sizeof out, "%s.%03lld", hms, (long long)(t % 1000));
}

void write_line_head(Monitor *m, const char *kind, int64_t t) {
    FILE *f = m->log_file;
    fprintf(f, "<p class=\"%s\" id=\"_%x\"><a href=\"#_%x\">", kind, m->next_anchor,
            m->next_anchor);
    ++m->next_anchor;
    char time_text[32];
    format_time_of_day(t, time_text);
    fputs(time_text, f);
    int64_t delay = t - m->ref_time;
    if (delay >= 0 && delay < 60000)
        fprintf(f, " <span>%1lld.%03lld</span>", (long long)(delay / 1000),
                (long long)(delay % 1000));
    fputs("</a>", f);
}

void end_line(FILE *f) {
    fputs("</p>\n", f);
    fflush(f);
}

void write_status(FILE *f, kox_errcode code) {
    if (code == KOX_OK) return;
    const char *name = kox_map_errcode(code);
    const char *url = kox_map_errcode_to_docurl(code);
    if (!name || !url) {
        fprintf(f, "<span class=\"err\">Errcode:0x%08X</span>", code);
        return;
    }
    size_t prefix = std::strlen(kErrPrefix);
    if (std::strncmp(name, kErrPrefix, prefix) == 0) name += prefix;
    fprintf(f, "<a class=\"err\" title=\"Errcode:0x%08X\" href=\"%s\">%s</a>", code, url, name);
}

void write_command(FILE *f, uint32_t code) {
    const char *name = kox_map_cmdcode(code);
    const char *url = kox_map_cmdcode_to_docurl(code);
    if (!name || !url) {
        fprintf(f, "<span class=\"cmd\">Command Code: 0x%04X</span>", code);
        return;
    }
    fprintf(f, "<a class=\"cmd\" title=\"Command Code: 0x%04X\" href=\"%s\">%s</a>", code, url,
            name);
}

void write_hex_bytes(FILE *f, kox_frame_reader *r) {
    static const char kDigits[] = "0123456789ABCDEF";
    char buf[96];
    size_t pending = 0;
    bool first = true;
    for (uint32_t n = kox_frame_rest(r); n; --n) {
        const uint8_t *byte = kox_frame_reader_next(r, 1);
        if (!byte) break;
        if (!first) buf[pending++] = ' ';
        first = false;
        buf[pending++] = kDigits[*byte >> 4];
        buf[pending++] = kDigits[*byte & 0x0F];
        if (pending > sizeof buf - 3) {
            fwrite(buf, 1, pending, f);
            pending = 0;
        }
    }
    if (pending) fwrite(buf, 1, pending, f);
}

void write_payload(FILE *f, kox_frame_reader *r) {
    fputs("<span class=\"payload\">&lt;", f);
    write_hex_bytes(f, r);
    fputs("&gt;</span>", f);
}

} // namespace kox::monitor
