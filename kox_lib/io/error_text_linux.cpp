#include "io/io_error.h"

#include <cstring>

namespace kox::io {

const char *error_text(int code) {
    // strerrordesc_np: the untranslated text, a constant, safe in any thread.
    return strerrordesc_np(code);
}

} // namespace kox::io
