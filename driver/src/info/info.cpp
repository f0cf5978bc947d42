// The info_* exports: status texts (unbounded, as the older interface has
// them, and bounded) and the version (the project's, which kox_lib shares).
#include "info/texts.h"

#include "kox_driver.h"
#include "kox_host.h"
#include "kox_version.h"

#include <cstdio>
#include <cstring>

using namespace kox::drv;

namespace {

void copy_unbounded(const char *from, char *text) {
    if (text) std::memcpy(text, from, std::strlen(from) + 1);
}

int copy_bounded(const char *from, char *text, size_t size) {
    return std::snprintf(size ? text : nullptr, size, "%s", from);
}

} // namespace

extern "C" {

KOX_DRV_API void info_get_error_desc(int status, char *text) {
    copy_unbounded(error_text(status), text);
}

KOX_DRV_API void info_get_status_desc(int status, char *text) {
    copy_unbounded(status_text(status), text);
}

KOX_DRV_API int info_get_error_desc_n(int status, char *text, size_t size) {
    return copy_bounded(error_text(status), text, size);
}

KOX_DRV_API int info_get_status_desc_n(int status, char *text, size_t size) {
    return copy_bounded(status_text(status), text, size);
}

KOX_DRV_API void info_get_version(int *major, int *minor, int *patch) {
    if (major) *major = KOX_VERSION_MAJOR;
    if (minor) *minor = KOX_VERSION_MINOR;
    if (patch) *patch = KOX_VERSION_PATCH;
}

KOX_DRV_API const char *kox_get_driver_version(void) {
    return kox_get_version();
}

} // extern "C"
