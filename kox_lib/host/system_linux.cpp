// Random bytes, environment, home directory and program path.
#include "host/text_copy.h"
#include "kox_host.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

namespace {

using kox::host::copy_text;

bool home_from_passwd(char *buffer) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    char scratch[16384];
    size_t size = (hint > 0 && size_t(hint) < sizeof scratch) ? size_t(hint) : sizeof scratch;
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, scratch, size, &found) != 0 || !found || !found->pw_dir)
        return false;
    return copy_text(found->pw_dir, buffer, KOX_MAX_PATH);
}

} // namespace

KOX_API bool kox_get_random(void *buffer, unsigned length) {
    if (!buffer && length) return false;
    auto *out = static_cast<unsigned char *>(buffer);
    size_t filled = 0;
    while (filled < length) {
        ssize_t n = getrandom(out + filled, length - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        filled += size_t(n);
    }
    return true;
}

KOX_API bool kox_getenv(const char *name, char *buffer, unsigned size) {
    if (!name || !buffer || size == 0) return false;
    const char *value = std::getenv(name);
    return value && copy_text(value, buffer, size);
}

KOX_API bool kox_get_home_dir(char *buffer) {
    if (!buffer) return false;
    const char *home = std::getenv("HOME");
    if (home && copy_text(home, buffer, KOX_MAX_PATH)) return true;
    return home_from_passwd(buffer);
}

KOX_API bool kox_get_process_name(char *buffer) {
    if (!buffer) return false;
    ssize_t n = readlink("/proc/self/exe", buffer, KOX_MAX_PATH);
    if (n <= 0 || n >= KOX_MAX_PATH) return false; // n == KOX_MAX_PATH: cut short
    buffer[n] = '\0';
    return true;
}
