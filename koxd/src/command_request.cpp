#include "command_request.h"

namespace koxd {
namespace {

// A recursive-descent reader of one JSON value; nesting is bounded so that
// a hostile payload cannot exhaust the stack.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : s_(text) {}

    bool failed() const { return !error_.empty(); }
    const std::string &error() const { return error_; }

    void skip_space() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }
    bool at_end() {
        skip_space();
        return i_ == s_.size();
    }
    bool take(char c) {
        skip_space();
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    char peek() {
        skip_space();
        return i_ < s_.size() ? s_[i_] : '\0';
    }
    size_t position() const { return i_; }
    std::string_view since(size_t start) const { return s_.substr(start, i_ - start); }

    std::optional<std::string> string() {
        if (!take('"')) return fail("a text in double quotes was expected");
        std::string out;
        while (i_ < s_.size()) {
            char c = s_[i_++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a text");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i_ == s_.size()) break;
            char e = s_[i_++];
            switch (e) {
            case '"': case '\\': case '/': out += e; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                if (s_.size() - i_ < 4) return fail("a short \\u escape");
                unsigned v = 0;
                for (int k = 0; k < 4; ++k) {
                    int d = hex_digit(s_[i_++]);
                    if (d < 0) return fail("a bad \\u escape");
                    v = v * 16 + unsigned(d);
                }
                append_utf8(out, v);
                break;
            }
            default: return fail("an unknown escape in a text");
            }
        }
        return fail("a text without its closing quote");
    }

    // A number as JSON writes it; answers its value when it is a whole
    // number that fits, else nothing (with `whole` false).
    std::optional<int64_t> number(bool &whole) {
        skip_space();
        size_t start = i_;
        whole = true;
        if (i_ < s_.size() && s_[i_] == '-') ++i_;
        size_t digits = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
        if (i_ == digits) return fail("a value was expected");
        if (i_ < s_.size() && (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E')) {
            whole = false;
            if (s_[i_] == '.') {
                ++i_;
                size_t f = i_;
                while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
                if (i_ == f) return fail("a bad number");
            }
            if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
                ++i_;
                if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
                size_t e = i_;
                while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
                if (i_ == e) return fail("a bad number");
            }
            return std::nullopt;
        }
        if (i_ - digits > 15) {
            whole = false;
            return std::nullopt;
        }
        int64_t v = 0;
        for (size_t k = digits; k < i_; ++k) v = v * 10 + (s_[k] - '0');
        return s_[start] == '-' ? -v : v;
    }

    // Any value, skipped.
    void skip_value(int depth = 0) {
        if (failed()) return;
        if (depth > kMaxDepth) {
            fail("values nested too deeply");
            return;
        }
        char c = peek();
        if (c == '"') {
            string();
        } else if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            take(c);
            if (take(close)) return;
            do {
                if (c == '{') {
                    string();
                    if (!failed() && !take(':')) fail("':' was expected");
                }
                skip_value(depth + 1);
            } while (!failed() && take(','));
            if (!failed() && !take(close)) fail("',' or the end of a list or object was expected");
        } else if (literal("true") || literal("false") || literal("null")) {
        } else {
            bool whole;
            number(whole);
        }
    }

    std::nullopt_t fail(const char *why) {
        if (error_.empty()) error_ = std::string(why) + " at byte " + std::to_string(i_);
        return std::nullopt;
    }

  private:
    static constexpr int kMaxDepth = 16;

    bool literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }
    static int hex_digit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    static void append_utf8(std::string &out, unsigned v) {
        if (v < 0x80) {
            out += char(v);
        } else if (v < 0x800) {
            out += char(0xC0 | (v >> 6));
            out += char(0x80 | (v & 0x3F));
        } else {
            out += char(0xE0 | (v >> 12));
            out += char(0x80 | ((v >> 6) & 0x3F));
            out += char(0x80 | (v & 0x3F));
        }
    }

    std::string_view s_;
    size_t i_ = 0;
    std::string error_;
};

bool parse_hex(const std::string &text, std::vector<uint8_t> &out) {
    if (text.size() % 2) return false;
    out.clear();
    out.reserve(text.size() / 2);
    auto digit = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

// One member of the request object.
bool read_member(JsonReader &in, CommandRequest &req, bool &have_command, std::string &error) {
    auto key = in.string();
    if (!key) return false;
    if (!in.take(':')) {
        in.fail("':' was expected");
        return false;
    }
    if (*key == "command") {
        auto v = in.string();
        if (!v) return false;
        req.command = *v;
        have_command = true;
    } else if (*key == "params") {
        auto v = in.string();
        if (!v) return false;
        if (!parse_hex(*v, req.params)) {
            error = "params must be hex digits, two per byte";
            return false;
        }
    } else if (*key == "timeout") {
        bool whole = false;
        auto v = in.number(whole);
        if (in.failed()) return false;
        if (!v || *v < 1 || *v > kCommandTimeoutMax) {
            error = "timeout must be milliseconds from 1 to " + std::to_string(kCommandTimeoutMax);
            return false;
        }
        req.timeout_ms = uint32_t(*v);
    } else if (*key == "id") {
        size_t start = in.position();
        char c = in.peek();
        if (c == '{' || c == '[') {
            error = "id must be a text or a number";
            return false;
        }
        in.skip_value();
        if (in.failed()) return false;
        std::string_view raw = in.since(start);
        while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t' || raw.front() == '\n' ||
                                raw.front() == '\r'))
            raw.remove_prefix(1);
        req.id_json = std::string(raw);
    } else {
        in.skip_value();
        if (in.failed()) return false;
    }
    return true;
}

} // namespace

std::optional<CommandRequest> parse_command_request(std::string_view payload, std::string &error) {
    if (payload.size() > kCommandRequestMax) {
        error = "the request is longer than " + std::to_string(kCommandRequestMax) + " bytes";
        return std::nullopt;
    }
    JsonReader in(payload);
    CommandRequest req;
    bool have_command = false;
    error.clear();
    if (!in.take('{')) {
        error = "the request must be a JSON object such as {\"command\": \"Sys.GetInfo\"}";
        return std::nullopt;
    }
    if (!in.take('}')) {
        do {
            if (!read_member(in, req, have_command, error)) {
                if (error.empty()) error = "bad JSON: " + in.error();
                return std::nullopt;
            }
        } while (in.take(','));
        if (!in.take('}')) {
            error = "bad JSON: ',' or '}' was expected at byte " + std::to_string(in.position());
            return std::nullopt;
        }
    }
    if (!in.at_end()) {
        error = "bad JSON: text after the request object";
        return std::nullopt;
    }
    if (!have_command || req.command.empty()) {
        error = "the request names no command (\"command\": \"Sys.GetInfo\")";
        return std::nullopt;
    }
    return req;
}

} // namespace koxd
