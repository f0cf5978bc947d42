#include "host/paths.h"

#include <cerrno>
#include <sys/stat.h>

namespace kox::host {

bool is_directory(const char *path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool make_directory(const char *path, mode_t mode) {
    return mkdir(path, mode) == 0 || (errno == EEXIST && is_directory(path));
}

} // namespace kox::host
