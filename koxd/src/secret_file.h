// Secrets (the broker password, secure channel keys) come from files only:
// never from the command line, never into the log. A secret file must be a
// regular file that no other user can read and only its owner can change;
// its group may read it (root:koxd 0640 is how a service gets its secret).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace koxd {

// A text that wipes itself when it goes away.
class Secret {
  public:
    Secret() = default;
    explicit Secret(std::string text) : text_(std::move(text)) {}
    ~Secret() { wipe(); }
    Secret(Secret &&o) noexcept : text_(std::move(o.text_)) { o.wipe(); }
    Secret &operator=(Secret &&o) noexcept {
        wipe();
        text_ = std::move(o.text_);
        o.wipe();
        return *this;
    }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;

    const std::string &text() const { return text_; }

  private:
    void wipe();
    std::string text_;
};

// The file's content without its final line end. `what` names the secret in
// the error ("the broker password file").
std::optional<Secret> read_secret_file(const std::string &path, const std::string &what,
                                       std::string &error);

// A secure channel key file: 32 hex digits, white space allowed.
bool read_key_file(const std::string &path, uint8_t key[16], std::string &error);

} // namespace koxd
