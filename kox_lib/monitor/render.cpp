#include "monitor/render.h"

#include "monitor/log_os.h"
#include "monitor/log_writer.h"

#include "kox_catalog.h"

#include <cstring>
#include <ctime>
#include <iterator>

namespace kox::monitor {
namespace {

constexpr std::string_view kErrPrefix = "KOX_ERR_";
constexpr int64_t kLongestDelayShown = 60000;
constexpr size_t kLineStartSize = 24;

// The line up to its anchor number, one row per kind in the order of
// EventKind, padded for a block copy.
struct LineStart {
    EventKind kind;
    char text[kLineStartSize];
    size_t len;
};

constexpr LineStart line_start_row(EventKind kind, std::string_view text) {
    LineStart row{kind, {}, text.size()};
    for (size_t i = 0; i < text.size() && i < kLineStartSize; ++i) row.text[i] = text[i];
    return row;
}

constexpr LineStart kLineStarts[] = {
    line_start_row(EventKind::Open, "<p class=\"open\" id=\"_"),
    line_start_row(EventKind::Close, "<p class=\"close\" id=\"_"),
    line_start_row(EventKind::Send, "<p class=\"send\" id=\"_"),
    line_start_row(EventKind::Recv, "<p class=\"recv\" id=\"_"),
    line_start_row(EventKind::Break, "<p class=\"break\" id=\"_"),
};

constexpr bool rows_follow_kinds() {
    for (size_t i = 0; i < std::size(kLineStarts); ++i)
        if (size_t(kLineStarts[i].kind) != i || kLineStarts[i].len >= kLineStartSize) return false;
    return std::size(kLineStarts) == kEventKinds;
}
static_assert(rows_follow_kinds(), "one row per event kind, in order, each fitting its room");

void render_command(LineOut &out, uint32_t code) {
    const char *name = kox_map_cmdcode(code);
    const char *url = kox_map_cmdcode_to_docurl(code);
    if (!name || !url) {
        out.put("<span class=\"cmd\">Command Code: 0x", HexUpper<4>{code}, "</span>");
        return;
    }
    out.put("<a class=\"cmd\" title=\"Command Code: 0x", HexUpper<4>{code}, "\" href=\"");
    out.text(url).put("\">").text(name).put("</a>");
}

} // namespace

namespace {

// The local "%H:%M:%S" of the second of `t`; lines come many to the second,
// so it is worked out once per second.
Padded<kShownClockSize> shown_clock(Monitor *m, int64_t t) {
    int64_t second = t / 1000;
    if (second != m->shown_second) {
        tm local{};
        size_t n = 0;
        if (os::local_time(second, &local))
            n = strftime(m->shown_clock, sizeof m->shown_clock, "%H:%M:%S", &local);
        if (n == 0) n = std::strlen(std::strcpy(m->shown_clock, "??:??:??"));
        m->shown_clock_len = n;
        m->shown_second = second;
    }
    return {m->shown_clock, m->shown_clock_len};
}

} // namespace

void write_time_of_day(Monitor *m, LineOut &out, int64_t t) {
    out.put(shown_clock(m, t), '.', Dec3{uint32_t(t % 1000)});
}

namespace {

// Writes `parts` at `o` and returns the end; `Room` bytes must be writable.
template <size_t Room, typename... Pieces>
char *write_pieces(char *o, const Pieces &...parts) {
    static_assert((pieces::kMost<Pieces> + ...) <= Room, "the pieces fit their room");
    ((o = pieces::write(o, parts)), ...);
    return o;
}

// The time of day of `t` with its delay since ref_time (when below a
// minute) and the end of the line's link to itself; rendered again only
// when the time or the delay differ from the last line's.
const ShownTime &shown_time(Monitor *m, int64_t t) {
    ShownTime &kept = m->shown_time;
    int64_t delay = t - m->ref_time;
    if (kept.len != 0 && kept.time == t && kept.delay == delay) return kept;
    Padded<kShownClockSize> clock = shown_clock(m, t);
    Dec3 ms{uint32_t(t % 1000)};
    char *end;
    if (delay >= 0 && delay < kLongestDelayShown)
        end = write_pieces<kShownTimeSize>(kept.text, clock, '.', ms, " <span>",
                                           Dec{uint64_t(delay / 1000)}, '.',
                                           Dec3{uint32_t(delay % 1000)}, "</span></a>");
    else
        end = write_pieces<kShownTimeSize>(kept.text, clock, '.', ms, "</a>");
    kept.time = t;
    kept.delay = delay;
    kept.len = size_t(end - kept.text);
    return kept;
}

} // namespace

void write_line_head(Monitor *m, LineOut &out, EventKind kind, int64_t t) {
    const LineStart &start = kLineStarts[size_t(kind)];
    const ShownTime &time = shown_time(m, t);
    Hex anchor{m->next_anchor++};
    out.put(Padded<kLineStartSize>{start.text, start.len}, anchor, "\"><a href=\"#_", anchor, "\">",
            Padded<kShownTimeSize>{time.text, time.len});
}

void end_line(Monitor *m, LineOut &out, int64_t t, bool command_open) {
    out.put("</p>\n");
    out.finish();
    line_finished(m, t, command_open);
}

void write_status(LineOut &out, kox_errcode code) {
    if (code == KOX_OK) return;
    const char *name = kox_map_errcode(code);
    const char *url = kox_map_errcode_to_docurl(code);
    if (!name || !url) {
        out.put("<span class=\"err\">Errcode:0x", HexUpper<8>{code}, "</span>");
        return;
    }
    std::string_view shown(name);
    if (shown.starts_with(kErrPrefix)) shown.remove_prefix(kErrPrefix.size());
    out.put("<a class=\"err\" title=\"Errcode:0x", HexUpper<8>{code}, "\" href=\"");
    out.text(url).put("\">").text(shown).put("</a>");
}

void write_command(Monitor *m, LineOut &out, uint32_t code) {
    // Most lines name the command of the line before: its link is kept.
    LastCommand &last = m->last_command;
    if (last.len != 0 && last.code == code) {
        out.put(Padded<sizeof last.text>{last.text, last.len});
        return;
    }
    size_t start = out.tell();
    render_command(out, code);
    std::string_view link = out.written_since(start);
    last.len = link.size() <= sizeof last.text ? link.size() : 0;
    last.code = code;
    if (last.len != 0) std::memcpy(last.text, link.data(), last.len);
}

void write_timeout(LineOut &out, TimeoutKind kind, uint32_t ms) {
    if (kind == TimeoutKind::Command)
        out.put("<span class=\"to\">(Cmd Timeout: ");
    else
        out.put("<span class=\"to\">(Poll Timeout: ");
    out.put(Dec{ms / 1000}, '.', Dec3{ms % 1000}, "s)</span>");
}

void write_payload(LineOut &out, std::span<const uint8_t> bytes) {
    out.put("<span class=\"payload\">&lt;").hex_bytes(bytes).put("&gt;</span>");
}

} // namespace kox::monitor
