// The operating system's reason for a failed transport opening, kept in each
// transport's record and read by kox_get_io_error().
#pragma once

#include "kox_host.h"

namespace kox::io {

struct OsError {
    int code; // errno; 0: none
    char device[KOX_MAX_PATH];
};

// Forgets the last reason (at the start of every opening).
void clear(OsError *e);
// Keeps `code` (0 is kept as EIO: the call failed without saying why) and
// the device path, cut to fit.
void record(OsError *e, int code, const char *device);

// The untranslated text of an errno value, a constant (error_text_<platform>.cpp);
// null when the host has none.
const char *error_text(int code);

} // namespace kox::io
