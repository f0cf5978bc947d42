/*
 * Joins text pieces into one heap block in two passes, measuring and then copying.
 */
#include "core/owned_text.h"

#include "core/alloc.h"

#include <cstring>

namespace kox {

bool OwnedText::assign(std::initializer_list<std::string_view> parts) {
    // Frees the old text first, so no part may point into it.
    reset();
    // Starts at 1 for the NUL: "ab" and "c" need 4 bytes.
    size_t size = 1;
    for (std::string_view part : parts) size += part.size();
    auto *text = static_cast<char *>(mem_alloc(size));
    if (!text) return false;
    char *end = text;
    for (std::string_view part : parts) {
        if (!part.empty()) std::memcpy(end, part.data(), part.size());
        end += part.size();
    }
    *end = '\0';
    text_ = text;
    return true;
}

void OwnedText::reset() {
    mem_free(text_);
    // Keeps a later reset or the destructor from freeing twice.
    text_ = nullptr;
}

} // namespace kox
