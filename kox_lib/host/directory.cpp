// Directory creation and test. Paths may separate components with '/' or
// '\\'; a private copy is normalised to '/', the caller's text is untouched.
// The two calls into the file system are in directory_<platform>.cpp.
#include "host/paths.h"

#include "core/alloc.h"
#include "kox_host.h"

#include <cstring>

namespace {

// Owned, '/'-separated copy of a path; null for null, empty or no memory.
class NativePath {
  public:
    explicit NativePath(const char *path) {
        if (!path || !*path) return;
        size_t len = std::strlen(path);
        text_ = static_cast<char *>(kox::mem_alloc(len + 1));
        if (!text_) return;
        for (size_t i = 0; i <= len; ++i) text_[i] = path[i] == '\\' ? '/' : path[i];
    }
    ~NativePath() { kox::mem_free(text_); }
    NativePath(const NativePath &) = delete;
    NativePath &operator=(const NativePath &) = delete;
    char *get() const { return text_; }

  private:
    char *text_ = nullptr;
};

} // namespace

namespace kox::host {

bool create_directories(const char *path, mode_t mode) {
    NativePath native(path);
    char *text = native.get();
    if (!text) return false;
    // Create each prefix ending before a separator, then the whole path.
    for (char *sep = std::strchr(text + 1, '/'); sep; sep = std::strchr(sep + 1, '/')) {
        if (sep[-1] == '/') continue;
        *sep = '\0';
        bool ok = make_directory(text, mode);
        *sep = '/';
        if (!ok) return false;
    }
    return make_directory(text, mode);
}

} // namespace kox::host

KOX_API bool kox_create_directory_recursive(const char *path) {
    return kox::host::create_directories(path, 0777);
}

KOX_API bool kox_directory_exists(const char *path) {
    NativePath native(path);
    return native.get() && kox::host::is_directory(native.get());
}
