// Messages of the handler for the daemon's log: through the log_msg
// function that pcscd exports to its drivers, so that `pcscd -f -d` shows
// why a reader was refused; through syslog where no such function is
// loaded (another host process, the tests).
#pragma once

#include <string>

namespace kox::ifd {

enum class LogLevel { Info, Error };

void log_message(LogLevel level, const std::string &text);

} // namespace kox::ifd
