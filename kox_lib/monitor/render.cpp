#include "monitor/render.h"

#include "monitor/log_writer.h"

#include "kox_catalog.h"

#include <cinttypes>
#include <cstring>
#include <ctime>

namespace kox::monitor {
namespace {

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

// Short runs of text and numbers appended straight to the batch; cheaper
// than formatted output.
class Digits {
  public:
    explicit Digits(LogBatch &b) : b_(b) {}
    Digits(const Digits &) = delete;
    Digits &operator=(const Digits &) = delete;

    Digits &text(const char *s) {
        batch_puts(b_, s);
        return *this;
    }
    // Hexadecimal, at least `min_digits` digits (leading zeros).
    Digits &hex(uint32_t v, int min_digits = 1, bool upper = false) {
        const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char tmp[8];
        int n = 0;
        do {
            tmp[n++] = digits[v & 0xF];
            v >>= 4;
        } while (v && n < 8);
        while (n < min_digits && n < 8) tmp[n++] = '0';
        return reversed(tmp, n);
    }
    // Decimal, at least `min_digits` digits (leading zeros).
    Digits &dec(uint64_t v, int min_digits = 1) {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v && n < 20);
        while (n < min_digits && n < 20) tmp[n++] = '0';
        return reversed(tmp, n);
    }

  private:
    Digits &reversed(const char *tmp, int n) {
        if (b_.len + size_t(n) > b_.cap && !batch_reserve(b_, size_t(n))) return *this;
        char *out = b_.data + b_.len;
        for (int i = 0; i < n; ++i) out[i] = tmp[n - 1 - i];
        b_.len += size_t(n);
        return *this;
    }
    LogBatch &b_;
};

} // namespace

void write_escaped(LogBatch &b, const char *text, bool in_attribute) {
    const char *run = text;
    for (const char *c = text; *c; ++c) {
        const char *entity = entity_for(*c, in_attribute);
        if (!entity) continue;
        batch_append(b, run, size_t(c - run));
        batch_puts(b, entity);
        run = c + 1;
    }
    batch_puts(b, run);
}

void write_time_of_day(Monitor *m, int64_t t) {
    // Lines come many to the second: the local time is worked out once per second.
    int64_t second = t / 1000;
    if (second != m->shown_second) {
        time_t seconds = time_t(second);
        tm local{};
        if (!localtime_r(&seconds, &local) ||
            strftime(m->shown_clock, sizeof m->shown_clock, "%H:%M:%S", &local) == 0)
            std::strcpy(m->shown_clock, "??:??:??");
        m->shown_second = second;
    }
    Digits(m->batch).text(m->shown_clock).text(".").dec(uint64_t(t % 1000), 3);
}

void write_line_head(Monitor *m, const char *kind, int64_t t) {
    LogBatch &b = m->batch;
    batch_begin_line(b);
    Digits(b)
        .text("<p class=\"")
        .text(kind)
        .text("\" id=\"_")
        .hex(m->next_anchor)
        .text("\"><a href=\"#_")
        .hex(m->next_anchor)
        .text("\">");
    ++m->next_anchor;
    write_time_of_day(m, t);
    int64_t delay = t - m->ref_time;
    if (delay >= 0 && delay < 60000)
        Digits(b)
            .text(" <span>")
            .dec(uint64_t(delay / 1000))
            .text(".")
            .dec(uint64_t(delay % 1000), 3)
            .text("</span>");
    batch_append(b, "</a>", 4);
}

void end_line(Monitor *m, int64_t t, bool command_open) {
    batch_append(m->batch, "</p>\n", 5);
    batch_end_line(m->batch);
    line_finished(m, t, command_open);
}

void write_status(LogBatch &b, kox_errcode code) {
    if (code == KOX_OK) return;
    const char *name = kox_map_errcode(code);
    const char *url = kox_map_errcode_to_docurl(code);
    if (!name || !url) {
        Digits(b).text("<span class=\"err\">Errcode:0x").hex(code, 8, true).text("</span>");
        return;
    }
    size_t prefix = std::strlen(kErrPrefix);
    if (std::strncmp(name, kErrPrefix, prefix) == 0) name += prefix;
    Digits(b).text("<a class=\"err\" title=\"Errcode:0x").hex(code, 8, true).text("\" href=\"");
    batch_puts(b, url);
    batch_puts(b, "\">");
    batch_puts(b, name);
    batch_puts(b, "</a>");
}

void write_command(LogBatch &b, uint32_t code) {
    const char *name = kox_map_cmdcode(code);
    const char *url = kox_map_cmdcode_to_docurl(code);
    if (!name || !url) {
        Digits(b).text("<span class=\"cmd\">Command Code: 0x").hex(code, 4, true).text("</span>");
        return;
    }
    Digits(b)
        .text("<a class=\"cmd\" title=\"Command Code: 0x")
        .hex(code, 4, true)
        .text("\" href=\"");
    batch_puts(b, url);
    batch_puts(b, "\">");
    batch_puts(b, name);
    batch_puts(b, "</a>");
}

void write_timeout(LogBatch &b, const char *label, uint32_t ms) {
    Digits(b)
        .text("<span class=\"to\">(")
        .text(label)
        .text(": ")
        .dec(ms / 1000)
        .text(".")
        .dec(ms % 1000, 3)
        .text("s)</span>");
}

void write_hex_bytes(LogBatch &b, kox_frame_reader *r) {
    static const char kDigits[] = "0123456789ABCDEF";
    uint32_t n = kox_frame_rest(r);
    const uint8_t *bytes = n ? kox_frame_reader_next(r, n) : nullptr;
    size_t size = 3 * size_t(n) - 1; // two digits per byte, a space between bytes
    if (!bytes || !batch_reserve(b, size)) return;
    char *out = b.data + b.len;
    for (uint32_t i = 0; i < n; ++i) {
        if (i) *out++ = ' ';
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0x0F];
    }
    b.len += size;
}

void write_payload(LogBatch &b, kox_frame_reader *r) {
    batch_puts(b, "<span class=\"payload\">&lt;");
    write_hex_bytes(b, r);
    batch_puts(b, "&gt;</span>");
}

} // namespace kox::monitor
