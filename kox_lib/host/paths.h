// Directory helpers with an explicit mode, for callers that create private
// directories (the log directory holds card traffic).
#pragma once

#include "kox_host.h"

#include <cstddef>
#include <sys/types.h>

namespace kox::host {

// Room for every path the library builds or keeps, NUL included.
inline constexpr size_t kMaxPath = KOX_MAX_PATH;

// The separator of the paths the library builds on this host (it reads
// either one everywhere).
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

// Creates `path` and every missing parent with `mode`; true when it is a
// directory afterwards. '\\' separates components as '/' does.
bool create_directories(const char *path, mode_t mode);

// True when `path`, taken as it is ('/' separating), names a directory. It
// allocates nothing, unlike kox_directory_exists.
bool is_directory(const char *path);

// Makes the one directory `path` ('/' separating) with `mode`; true when it
// was made or already is a directory.
bool make_directory(const char *path, mode_t mode);

} // namespace kox::host
