#include "io/io_error.h"

#include <cstring>

namespace kox::io {

// The runtime's texts are constants, the same in every thread.
const char *error_text(int code) {
    return std::strerror(code);
}

} // namespace kox::io
