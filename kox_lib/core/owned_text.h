// A NUL-terminated text that a layer record owns (a path, a name): its
// memory comes from mem_alloc and is released with the holder, so a record
// made with layer_new<T> frees it in ~T.
#pragma once

#include <initializer_list>
#include <string_view>

namespace kox {

class OwnedText {
  public:
    OwnedText() = default;
    OwnedText(const OwnedText &) = delete;
    OwnedText &operator=(const OwnedText &) = delete;
    ~OwnedText() { reset(); }

    // Replaces the text by `parts` joined; false when memory ran out, and
    // the holder is then empty.
    bool assign(std::initializer_list<std::string_view> parts);
    bool assign(std::string_view text) { return assign({text}); }
    // Releases the text; the holder is empty afterwards.
    void reset();

    // The text, or nullptr while the holder is empty.
    const char *c_str() const { return text_; }
    bool empty() const { return text_ == nullptr; }

  private:
    char *text_ = nullptr;
};

} // namespace kox
