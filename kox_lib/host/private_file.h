// Opening a file that holds the user's private data (the traffic log) so
// that nobody else can redirect it: no symbolic link is followed below the
// directory the user named, and only a regular file of the user's own is
// accepted. Below is the Linux form (private_file_linux.cpp); on Windows
// (private_file_windows.cpp) reparse points take the place of links and a
// protected ACL for the user alone that of the modes; the answer is a C
// runtime descriptor there too.
#pragma once

#include <cstddef>

namespace kox::host {

// Opens `path` for appending (write only, O_APPEND), creating the file with
// mode 0600 when it is missing. The first `trusted_len` characters name a
// directory chosen by the user (home or a configured directory; links are
// followed there, "" is the working directory). Every component after it is
// opened with O_NOFOLLOW, directories through openat(O_DIRECTORY), and must
// belong to the effective user; a directory or file of ours that others may
// read or write is tightened to 0700 or 0600. With `create_dirs`, missing
// directories after the trusted part are made (0700). '\\' separates like
// '/'. The descriptor, or -1 when the path is refused or cannot be opened.
int open_private_file(const char *path, size_t trusted_len, bool create_dirs);

} // namespace kox::host
