// JSON text for the payloads koxd publishes: one object built member by
// member, texts escaped, bytes as upper-case hex, times in RFC 3339 UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace koxd {

void append_json_string(std::string &out, std::string_view text);
std::string hex_upper(std::span<const uint8_t> bytes);
// "2027-01-02T13:04:05.123Z"
std::string rfc3339_utc(std::chrono::system_clock::time_point t);

class JsonObject {
  public:
    JsonObject &text(std::string_view key, std::string_view value);
    JsonObject &number(std::string_view key, int64_t value);
    JsonObject &number(std::string_view key, double value);
    JsonObject &boolean(std::string_view key, bool value);
    JsonObject &raw(std::string_view key, std::string_view json); // a value already in JSON
    std::string str() const { return out_ + "}"; }

  private:
    void key(std::string_view k);
    std::string out_ = "{";
};

} // namespace koxd
