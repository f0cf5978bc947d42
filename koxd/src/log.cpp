#include "log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace koxd {
namespace {

std::atomic<bool> g_verbose{false};

void write_line(const char *level, const char *format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    // One call, so that lines of different threads do not interleave.
    std::fprintf(stderr, "koxd: %s%s\n", level, text);
}

} // namespace

void set_verbose(bool on) { g_verbose = on; }

#define KOXD_LOG_FUNCTION(name, level, condition)                                                  \
    void name(const char *format, ...) {                                                           \
        if (!(condition)) return;                                                                  \
        va_list args;                                                                              \
        va_start(args, format);                                                                    \
        write_line(level, format, args);                                                           \
        va_end(args);                                                                              \
    }

KOXD_LOG_FUNCTION(log_debug, "", g_verbose.load())
KOXD_LOG_FUNCTION(log_info, "", true)
KOXD_LOG_FUNCTION(log_warning, "warning: ", true)
KOXD_LOG_FUNCTION(log_error, "error: ", true)

} // namespace koxd
