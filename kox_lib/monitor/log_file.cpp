// Where the log file lies, when a new one is begun, and the two exported
// operations on the log location.
#include "monitor/log_head.h"
#include "monitor/monitor.h"

#include "core/alloc.h"
#include "host/paths.h"
#include "kox_host.h"
#include "kox_monitor.h"

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kox::monitor {
namespace {

// A value of 16 characters or more does not fit and counts as unset.
constexpr unsigned kModeBuffer = 16;

// New log files are private: they hold card traffic.
constexpr mode_t kLogFileMode = 0600;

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
    time_t t = time_t(seconds);
    return localtime_r(&t, out) != nullptr;
}

// Type and id text of the stack's device, the id NUL-terminated in m->io_id.
bool io_identity(Monitor *m, const char **type, const char **id) {
    *type = nullptr;
    if (kox_get_io_id(&m->proto, type, &m->io_id) != KOX_OK || !*type) return false;
    kox_frame *frame = &m->io_id;
    if (kox_frame_write_err(frame) || frame->len == 0 || !memchr(frame->data, 0, frame->len))
        return false;
    *id = reinterpret_cast<const char *>(frame->data);
    return true;
}

bool default_directory(int64_t seconds, char (&dir)[kMaxPath]) {
    char home[KOX_MAX_PATH];
    tm date{};
    char day[32];
    if (!kox_get_home_dir(home) || !local_date(seconds, &date)) return false;
    strftime(day, sizeof day, "%Y-%m-%d", &date);
    if (format_path(dir, "%s/kox-logs-%s/", home, day) && host::is_directory(dir)) return true;
    return format_path(dir, "%s/kox-logs/%s/", home, day);
}

// Day number with the zone's standard offset; daylight saving time is not
// applied, and the arithmetic is on unsigned 32-bit numbers.
uint32_t day_number(int64_t ms) {
    uint32_t seconds = uint32_t(ms / 1000);
    return (seconds - uint32_t(timezone)) / 86400u;
}

FILE *open_for_append(const char *path) {
    int fd = open(path, O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, kLogFileMode);
    if (fd < 0) return nullptr;
    FILE *f = fdopen(fd, "a+");
    if (!f) close(fd);
    return f;
}

void write_head(Monitor *m, FILE *f, int64_t t) {
    const char *type = nullptr;
    const char *id = nullptr;
    if (!io_identity(m, &type, &id)) id = "?";
    tm date{};
    local_date(t / 1000, &date);
    write_document_head(f, id, date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
}

} // namespace

Monitor *find_monitor(kox_protocol *stack) {
    for (kox_protocol *p = stack; p; p = p->base)
        if (p->protocol_id == KOX_PROTOCOL_MONITOR) return reinterpret_cast<Monitor *>(p);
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

bool log_path_for_time(Monitor *m, int64_t seconds, char (&path)[kMaxPath]) {
    if (m->log_mode == LogMode::Disabled) return false;
    char dir[kMaxPath];
    const char *configured = m->log_path;
    if (configured && *configured) {
        size_t len = std::strlen(configured);
        if (!is_separator(configured[len - 1])) return format_path(path, "%s", configured);
        format_path(dir, "%s", configured); // a directory cut to 259 characters
    } else if (!default_directory(seconds, dir)) {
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
    return format_path(path, "%s%s", dir, file);
}

void close_log_file(Monitor *m) {
    if (m->log_file) fclose(m->log_file);
    m->log_file = nullptr;
}

bool ensure_log_file(Monitor *m, int64_t t) {
    // Before the first open, close or send the day of the file's opening
    // stands in for ref_time's: otherwise an annotation begun first would
    // be cut off from its events by a second article separator.
    int64_t reference = m->ref_time != 0 ? m->ref_time : m->file_opened;
    if (m->log_file && day_number(t) == day_number(reference)) return true;
    close_log_file(m);
    char path[kMaxPath];
    if (!log_path_for_time(m, t / 1000, path)) return false;
    FILE *f = open_for_append(path);
    if (!f) return false;
    long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : -1;
    if (size < 0) {
        fclose(f);
        return false;
    }
    if (size == 0) {
        write_head(m, f, t);
        m->next_anchor = 1;
    } else {
        // Every earlier line is longer than a byte, so ids below the size
        // are all that earlier writers can have used.
        m->next_anchor = uint32_t(size);
    }
    if (m->ref_time == 0) fputs("</article>\n<article class=\"obj-wrapper\">\n", f);
    m->log_file = f;
    m->file_opened = t;
    return true;
}

} // namespace kox::monitor

using kox::monitor::Monitor;

KOX_API const char *kox_get_log_path(kox_protocol *stack, kox_mempool *pool) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return nullptr;
    char path[kox::monitor::kMaxPath];
    if (!kox::monitor::log_path_for_time(m, kox::monitor::peek_clock(m) / 1000, path))
        return nullptr;
    size_t size = std::strlen(path) + 1;
    auto *text =
        static_cast<char *>(kox_mempool_create_buf(kox::monitor::text_pool(stack, pool), size));
    if (text) std::memcpy(text, path, size);
    return text;
}

KOX_API kox_errcode kox_set_log_path(kox_protocol *stack, const char *path) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return KOX_ERR_INVALID_API_CALL;
    kox::mem_free(m->log_path);
    m->log_path = nullptr;
    if (path && *path) {
        size_t size = std::strlen(path) + 1;
        m->log_path = static_cast<char *>(kox::mem_alloc(size));
        if (!m->log_path) return KOX_ERR_OUT_OF_MEMORY;
        std::memcpy(m->log_path, path, size);
    }
    kox::monitor::close_log_file(m);
    m->next_anchor = 0;
    return KOX_OK;
}
