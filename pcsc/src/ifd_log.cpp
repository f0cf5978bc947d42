#include "ifd_log.h"

#include <dlfcn.h>
#include <syslog.h>

namespace kox::ifd {
namespace {

// pcscd's priorities (PCSC_LOG_INFO, PCSC_LOG_ERROR).
constexpr int kPcscLogInfo = 1;
constexpr int kPcscLogError = 2;

using LogMsg = void (*)(int priority, const char *format, ...);

LogMsg daemon_log() {
    static const LogMsg kFound = reinterpret_cast<LogMsg>(dlsym(RTLD_DEFAULT, "log_msg"));
    return kFound;
}

} // namespace

void log_message(LogLevel level, const std::string &text) {
    if (LogMsg log = daemon_log()) {
        log(level == LogLevel::Error ? kPcscLogError : kPcscLogInfo, "kox ifd: %s", text.c_str());
        return;
    }
    syslog(level == LogLevel::Error ? LOG_ERR : LOG_INFO, "kox ifd: %s", text.c_str());
}

} // namespace kox::ifd
