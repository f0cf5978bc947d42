// Where the log file lies, when a new one is begun, and the two exported
// operations on the log location.
#include "monitor/line_out.h"
#include "monitor/log_head.h"
#include "monitor/log_os.h"
#include "monitor/log_writer.h"
#include "monitor/monitor.h"

#include "core/protocol.h"
#include "host/paths.h"
#include "host/private_file.h"
#include "kox_host.h"
#include "kox_monitor.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace kox::monitor {
namespace {

// A value of 16 characters or more does not fit and counts as unset.
constexpr unsigned kModeBuffer = 16;

// A missing directory or a file that cannot be opened is looked for again
// after this long (or at once when the day changes).
constexpr int64_t kRetryMs = 1000;

// Parts of one day's log beyond which no further part is begun.
constexpr uint32_t kMostParts = 9999;

constexpr const char kArticleStart[] = "</article>\n<article class=\"obj-wrapper\">\n";
constexpr const char kDetailsStart[] = "<details>\n";

// snprintf into a path buffer; false when the result does not fit.
bool format_path(char (&out)[kMaxPath], const char *format, ...)
    __attribute__((format(printf, 2, 3)));
bool format_path(char (&out)[kMaxPath], const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = vsnprintf(out, sizeof out, format, args);
    va_end(args);
    return n >= 0 && size_t(n) < sizeof out;
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Length of `text` through its last separator (0 when it has none).
size_t through_last_separator(const char *text) {
    size_t end = 0;
    for (size_t i = 0; text[i]; ++i)
        if (is_separator(text[i])) end = i + 1;
    return end;
}

// The part after the last separator of `text` cut to 259 characters.
void trimmed_name(const char *text, char (&out)[kMaxPath]) {
    size_t len = strnlen(text, kMaxPath - 1);
    size_t start = 0;
    for (size_t i = 0; i < len; ++i)
        if (is_separator(text[i])) start = i + 1;
    std::memcpy(out, text + start, len - start);
    out[len - start] = '\0';
}

bool local_date(int64_t seconds, tm *out) {
    return os::local_time(seconds, out);
}

// Type and id text of the stack's device, the id NUL-terminated in m->io_id.
bool io_identity(Monitor *m, const char **type, const char **id) {
    *type = nullptr;
    kox_frame *frame = &m->io_id.frame;
    if (kox_get_io_id(&m->proto, type, frame) != KOX_OK || !*type) return false;
    if (kox_frame_write_err(frame) || frame->len == 0 || !memchr(frame->data, 0, frame->len))
        return false;
    *id = reinterpret_cast<const char *>(frame->data);
    return true;
}

// The day's directory below the home directory; *home_len is the length of
// the home part with its separator.
bool default_directory(int64_t seconds, char (&dir)[kMaxPath], size_t *home_len) {
    char home[KOX_MAX_PATH];
    tm date{};
    char day[32];
    if (!kox_get_home_dir(home) || !local_date(seconds, &date)) return false;
    strftime(day, sizeof day, "%Y-%m-%d", &date);
    *home_len = std::strlen(home) + 1;
    constexpr char kSep = host::kSeparator;
    if (format_path(dir, "%s%ckox-logs-%s%c", home, kSep, day, kSep) && host::is_directory(dir))
        return true;
    return format_path(dir, "%s%ckox-logs%c%s%c", home, kSep, kSep, day, kSep);
}

// The path of part `part` of a log: parts after the first carry ".<part>"
// before the file name's extension (HID-00012345.2.html), or at its end.
bool path_of_part(const LogPath &base, uint32_t part, LogPath *out) {
    *out = base;
    if (part <= 1) return true;
    const char *name = base.text + through_last_separator(base.text);
    const char *dot = std::strrchr(name, '.');
    size_t stem = dot && dot != name ? size_t(dot - base.text) : std::strlen(base.text);
    return format_path(out->text, "%.*s.%u%s", int(stem), base.text, unsigned(part),
                       base.text + stem);
}

void write_head(Monitor *m, int64_t t) {
    const char *type = nullptr;
    const char *id = nullptr;
    if (!io_identity(m, &type, &id)) id = "?";
    tm date{};
    local_date(t / 1000, &date);
    LineOut out(m->batch);
    write_document_head(out, id, date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    out.finish();
}

void write_text_line(Monitor *m, std::string_view text) {
    LineOut out(m->batch);
    out.text(text);
    out.finish();
}

// Opens part `part` of the log at `base`; -1 when it cannot be had.
int open_part(const LogPath &base, uint32_t part, bool create_dirs, LogPath *opened) {
    if (!path_of_part(base, part, opened)) return -1;
    return host::open_private_file(opened->text, opened->trusted_len, create_dirs);
}

bool full(const Monitor *m, uint64_t size) {
    return m->size_limit != 0 && size >= m->size_limit;
}

// Takes an opened file into use: head for a new file, numbering, and the
// monitor's own article.
void adopt_file(Monitor *m, int fd, const LogPath &path, uint32_t part, int64_t t, bool new_part) {
    uint64_t size = os::file_size(fd);
    m->log_fd = fd;
    m->part = part;
    std::memcpy(m->open_path, path.text, sizeof m->open_path);
    m->file_opened = t;
    m->file_size = size;
    m->reserved_end = 0;
    if (size == 0) {
        write_head(m, t);
        m->next_anchor = 1;
    } else {
        // Every earlier line is longer than a byte, so ids below the size
        // are all that earlier writers can have used.
        m->next_anchor = uint32_t(size);
    }
    if (m->ref_time == 0 || new_part) write_text_line(m, kArticleStart);
    // Blocks still open continue in the new part.
    if (new_part)
        for (uint32_t i = 0; i < m->annotation_depth; ++i) write_text_line(m, kDetailsStart);
}

// Opens the log for an event at `t`: the first part that is not full.
// `continuing`: the monitor's previous part has just become full.
bool open_log_file(Monitor *m, int64_t t, bool create_dirs, bool continuing) {
    LogPath base;
    if (!log_path_for_time(m, t / 1000, &base)) return false;
    LogPath path;
    uint32_t part = 1;
    uint64_t earlier = 0;
    int fd = open_part(base, part, create_dirs, &path);
    while (fd >= 0 && full(m, os::file_size(fd))) {
        earlier += os::file_size(fd);
        os::close_file(fd);
        fd = part < kMostParts ? open_part(base, ++part, false, &path) : -1;
    }
    if (fd < 0) return false;
    adopt_file(m, fd, path, part, t, continuing);
    m->earlier_parts = earlier;
    return true;
}

} // namespace

Monitor *find_monitor(kox_protocol *stack) {
    for (kox_protocol *p = stack; p; p = p->base)
        if (Monitor *m = layer_if<Monitor, monitor_destroy>(p)) return m;
    return nullptr;
}

LogMode read_log_mode() {
    tzset();
    char value[kModeBuffer];
    if (!kox_getenv("KOX_LOGS", value, sizeof value)) return LogMode::Default;
    if (std::strcmp(value, "enabled") == 0) return LogMode::Enabled;
    if (std::strcmp(value, "disabled") == 0) return LogMode::Disabled;
    return LogMode::Default;
}

int32_t standard_zone_west() {
    return os::standard_zone_west();
}

// Daylight saving time is not applied, and the arithmetic is on unsigned
// 32-bit numbers.
uint32_t day_number(const Monitor *m, int64_t ms) {
    uint32_t seconds = uint32_t(ms / 1000);
    return (seconds - uint32_t(m->zone_west)) / 86400u;
}

bool on_same_day(Monitor *m, int64_t a, int64_t b) {
    DayRange &day = m->known_day;
    if (a >= day.from && a < day.until && b >= day.from && b < day.until) return true;
    uint32_t number = day_number(m, a);
    if (number != day_number(m, b)) return false;
    // The event times of that day, where they form one range: from the
    // epoch until the 32-bit seconds of the day number wrap.
    constexpr int64_t kDayMs = 86400 * 1000;
    int64_t from = (int64_t(number) * 86400 + m->zone_west) * 1000;
    int64_t until = from + kDayMs;
    if (from >= 0 && until <= (int64_t(1) << 32) * 1000 && day_number(m, from) == number &&
        day_number(m, until - 1) == number)
        day = {from, until};
    return true;
}

bool log_path_for_time(Monitor *m, int64_t seconds, LogPath *path) {
    if (m->log_mode == LogMode::Disabled) return false;
    char dir[kMaxPath];
    size_t trusted_len = 0;
    const char *configured = m->log_path.c_str();
    if (configured && *configured) {
        size_t len = std::strlen(configured);
        if (!is_separator(configured[len - 1])) {
            path->trusted_len = through_last_separator(configured);
            return format_path(path->text, "%s", configured);
        }
        format_path(dir, "%s", configured); // a directory cut to 259 characters
        trusted_len = std::strlen(dir);
    } else if (!default_directory(seconds, dir, &trusted_len)) {
        return false;
    }
    const char *type = nullptr;
    const char *id = nullptr;
    if (!io_identity(m, &type, &id)) return false;
    char type_name[kMaxPath];
    char id_name[kMaxPath];
    trimmed_name(type, type_name);
    trimmed_name(id, id_name);
    char file[kMaxPath];
    if (!format_path(file, "%s-%s.html", type_name, id_name)) return false;
    path->trusted_len = trusted_len;
    return format_path(path->text, "%s%s", dir, file);
}

void close_log_file(Monitor *m) {
    write_pending(m);
    if (m->log_fd >= 0) os::close_file(m->log_fd);
    m->log_fd = -1;
}

void forget_failure(Monitor *m) {
    m->retry_at = 0;
    m->idle_until = 0;
}

void remember_failure(Monitor *m, int64_t t, int64_t retry_at) {
    uint32_t day = day_number(m, t);
    m->retry_at = retry_at;
    m->retry_day = day;
    // The earlier of retry_at and the end of the day, where the day's end is
    // plain arithmetic (the 32-bit day numbers have not wrapped).
    int64_t day_end = (int64_t(day + 1) * 86400 + m->zone_west) * 1000;
    bool plain = day_end > t && day_number(m, day_end - 1) == day;
    m->idle_until = plain ? std::min(retry_at, day_end) : 0;
}

bool ensure_log_file(Monitor *m, int64_t t, bool create_dirs) {
    bool continuing = false;
    if (m->log_fd >= 0) {
        // Before the first open, close or send the day of the file's opening
        // stands in for ref_time's: otherwise an annotation begun first would
        // be cut off from its events by a second article separator.
        int64_t reference = m->ref_time != 0 ? m->ref_time : m->file_opened;
        bool same_day = on_same_day(m, t, reference);
        // A full part is continued after the answer of the command in it.
        if (same_day && (!full(m, m->file_size) || m->answer_due)) return true;
        continuing = same_day;
        close_log_file(m);
    }
    if (m->retry_at != 0 && t < m->retry_at && day_number(m, t) == m->retry_day) return false;
    if (open_log_file(m, t, create_dirs, continuing)) {
        forget_failure(m);
        return true;
    }
    remember_failure(m, t, t + kRetryMs);
    return false;
}

} // namespace kox::monitor

using kox::monitor::Monitor;

KOX_API const char *kox_get_log_path(kox_protocol *stack, kox_mempool *pool) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return nullptr;
    int64_t t = kox::monitor::peek_clock(m);
    uint32_t today = kox::monitor::day_number(m, t);
    if (m->retry_at == kox::monitor::kFileFailed && m->retry_day == today) return nullptr;
    kox::monitor::LogPath path;
    if (m->log_fd >= 0 && kox::monitor::day_number(m, m->file_opened) == today) {
        // The file in use, which may be a later part; its lines are all out.
        kox::monitor::write_event_lines(m);
        std::memcpy(path.text, m->open_path, sizeof path.text);
    } else if (!kox::monitor::log_path_for_time(m, t / 1000, &path)) {
        return nullptr;
    }
    size_t size = std::strlen(path.text) + 1;
    auto *text =
        static_cast<char *>(kox_mempool_create_buf(kox::monitor::text_pool(stack, pool), size));
    if (text) std::memcpy(text, path.text, size);
    return text;
}

KOX_API kox_errcode kox_set_log_path(kox_protocol *stack, const char *path) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return KOX_ERR_INVALID_API_CALL;
    // A failed copy leaves no path configured.
    m->log_path.reset();
    if (path && *path && !m->log_path.assign(path)) return KOX_ERR_OUT_OF_MEMORY;
    kox::monitor::close_log_file(m);
    kox::monitor::forget_failure(m);
    m->next_anchor = 0;
    return KOX_OK;
}

KOX_API kox_errcode kox_set_log_day_limit(kox_protocol *stack, uint64_t max_bytes) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return KOX_ERR_INVALID_API_CALL;
    m->day_limit = max_bytes;
    return KOX_OK;
}

KOX_API kox_errcode kox_set_log_file_limit(kox_protocol *stack, uint64_t max_bytes) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return KOX_ERR_INVALID_API_CALL;
    m->size_limit = max_bytes;
    return KOX_OK;
}
