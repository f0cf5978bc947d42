// Directories on Windows. The mode of the POSIX form has no meaning here: a
// private directory is private through the ACL its files get
// (private_file_windows.cpp).
#include "host/paths.h"

#include <windows.h>

namespace kox::host {

bool is_directory(const char *path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A drive ("C:") or an existing directory cannot be made again; either way
// the answer is whether a directory is there now.
bool make_directory(const char *path, mode_t) {
    return CreateDirectoryA(path, nullptr) || is_directory(path);
}

} // namespace kox::host
