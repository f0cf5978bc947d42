// Random bytes (the system's preferred generator through CNG), environment,
// the user's profile directory and the program path on Windows.
#include "host/text_copy.h"
#include "kox_host.h"

#include <windows.h>

#include <bcrypt.h>
#include <shlobj.h>

namespace {

using kox::host::copy_text;

// The longest value GetEnvironmentVariableA can hand out, NUL included.
constexpr DWORD kMaxEnvironmentValue = 32767;

} // namespace

KOX_API bool kox_get_random(void *buffer, unsigned length) {
    if (!buffer && length) return false;
    if (length == 0) return true;
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), length,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

KOX_API bool kox_getenv(const char *name, char *buffer, unsigned size) {
    if (!name || !buffer || size == 0) return false;
    // Read in full first: a value that does not fit leaves `buffer` as it was.
    char value[kMaxEnvironmentValue];
    DWORD n = GetEnvironmentVariableA(name, value, kMaxEnvironmentValue);
    return n > 0 && n < kMaxEnvironmentValue && copy_text(value, buffer, size);
}

KOX_API bool kox_get_home_dir(char *buffer) {
    if (!buffer) return false;
    char path[MAX_PATH];
    static_assert(MAX_PATH <= KOX_MAX_PATH);
    if (SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, path)))
        return copy_text(path, buffer, KOX_MAX_PATH);
    return kox_getenv("USERPROFILE", buffer, KOX_MAX_PATH);
}

KOX_API bool kox_get_process_name(char *buffer) {
    if (!buffer) return false;
    DWORD n = GetModuleFileNameA(nullptr, buffer, KOX_MAX_PATH);
    // n == KOX_MAX_PATH: cut short (and not NUL-terminated before Vista).
    if (n == 0 || n >= KOX_MAX_PATH) return false;
    buffer[n] = '\0';
    return true;
}
