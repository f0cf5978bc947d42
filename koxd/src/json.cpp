#include "json.h"

#include <cstdio>
#include <ctime>

namespace koxd {

void append_json_string(std::string &out, std::string_view text) {
    out += '"';
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04X", u);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

std::string hex_upper(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t seconds = std::time_t(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  int(ms % 1000));
    return text;
}

void JsonObject::key(std::string_view k) {
    if (out_.size() > 1) out_ += ',';
    append_json_string(out_, k);
    out_ += ':';
}

JsonObject &JsonObject::text(std::string_view k, std::string_view value) {
    key(k);
    append_json_string(out_, value);
    return *this;
}

JsonObject &JsonObject::number(std::string_view k, int64_t value) {
    key(k);
    out_ += std::to_string(value);
    return *this;
}

JsonObject &JsonObject::number(std::string_view k, double value) {
    key(k);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    out_ += text;
    return *this;
}

JsonObject &JsonObject::boolean(std::string_view k, bool value) {
    key(k);
    out_ += value ? "true" : "false";
    return *this;
}

JsonObject &JsonObject::raw(std::string_view k, std::string_view json) {
    key(k);
    out_ += json;
    return *this;
}

} // namespace koxd
