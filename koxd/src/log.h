// koxd's messages: one line each on standard error ("koxd: ..."), which
// systemd hands to the journal. Secrets never go into them.
#pragma once

namespace koxd {

void set_verbose(bool on);
void log_debug(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_info(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_warning(const char *format, ...) __attribute__((format(printf, 1, 2)));
void log_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace koxd
