// One command wrapper's row: its code, its request and answer fields, the
// timeout rule (from the command table) and, for an answer that is not a
// run of fixed fields, a parse hook. rows_valid() checks a table of rows at
// compile time, each row against the command table's layouts of its code.
#pragma once

#include "command_table.h"
#include "kox_driver.h"
#include "wrappers/codec.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kox::drv {

// ByHand: the wrapper writes this side itself (a request or an answer whose
// shape depends on the arguments); it must be the side's only field.
enum class Kind : uint8_t { None, U8, U16, U32, Raw16, Bytes, ByHand };
enum class IfNull : uint8_t { Refuse, Zeros, Skip };

struct Field {
    Kind kind = Kind::None;
    uint16_t size = 0; // bytes on the wire
    IfNull if_null = IfNull::Refuse;
    bool up_to = false; // the reader may send fewer: what arrived is copied

    constexpr Field or_zeros() const { return with(IfNull::Zeros); }
    constexpr Field or_skip() const { return with(IfNull::Skip); }
    // Only on the last answer field, a u8() or bytes().
    constexpr Field or_fewer() const {
        Field f = *this;
        f.up_to = true;
        return f;
    }

  private:
    constexpr Field with(IfNull rule) const {
        Field f = *this;
        f.if_null = rule;
        return f;
    }
};
constexpr Field u8() {
    return {Kind::U8, 1};
}
constexpr Field u16() {
    return {Kind::U16, 2};
}
constexpr Field u32() {
    return {Kind::U32, 4};
}
constexpr Field raw16() {
    return {Kind::Raw16, 2};
}
constexpr Field bytes(uint16_t n) {
    return {Kind::Bytes, n};
}
constexpr Field by_hand() {
    return {Kind::ByHand, 0};
}

// Command timeout: base + factor * x. For run(), x is input `arg` (-1: no
// quantity); kNotAnInput: the quantity (a capacity, a count of bytes) is
// no field of the request, so the wrapper passes it (timeout.ms(x));
// kNoRule: the command table does not describe the code.
struct Timeout {
    uint32_t base = 50;
    uint32_t factor = 0;
    int8_t arg = -1;

    constexpr uint32_t ms(uint32_t x = 0) const { return base + factor * x; }
};
inline constexpr int8_t kNoRule = -2;
inline constexpr int8_t kNotAnInput = -3;

// The words of a layout ("a:u8 b:u16"), one at a time.
constexpr std::string_view next_word(std::string_view &layout) {
    size_t end = layout.find(' ');
    std::string_view word = layout.substr(0, end);
    layout = end == std::string_view::npos ? std::string_view() : layout.substr(end + 1);
    return word;
}

// Position of field `name` in a parameter layout, or -1.
constexpr int8_t field_position(std::string_view layout, std::string_view name) {
    for (int8_t position = 0; !layout.empty(); ++position) {
        std::string_view word = next_word(layout);
        if (word.starts_with('(')) word.remove_prefix(1);
        if (word.substr(0, word.find(':')) == name) return position;
    }
    return -1;
}

constexpr Timeout timeout_rule(uint16_t code) {
    if (!kox::commands::known(code)) return {0, 0, kNoRule};
    const kox_command_row &row_for = kox::commands::row_at(kox::commands::row_position(code));
    if (!row_for.params) return {0, 0, kNoRule};
    const kox_command_timeout &t = row_for.timeout;
    if (!t.per) return {t.base_ms, 0, -1};
    int8_t arg = field_position(row_for.params, t.per);
    return {t.base_ms, t.per_ms, arg < 0 ? kNotAnInput : arg};
}

// Reads a checked answer (the bytes that arrived) into the outputs of run()
// and answers the wrapper's status; writes no output unless it succeeds.
using Parse = kox_drv_status (*)(ResponseReader &answer, std::span<void *const> out);

inline constexpr size_t kMaxFields = 6;
inline constexpr size_t kMaxFieldBytes = 64; // request, response or parse room of one row

struct Row {
    uint16_t code;
    std::array<Field, kMaxFields> request{};
    std::array<Field, kMaxFields> response{};
    bool null_output_wins = false;
    Parse parse = nullptr;   // with no response fields: reads the answer
    uint16_t parse_room = 0; // bytes asked for the parse hook
    Timeout timeout = timeout_rule(code);

    constexpr bool request_by_hand() const { return request[0].kind == Kind::ByHand; }
    constexpr bool response_by_hand() const { return response[0].kind == Kind::ByHand; }
};

// A row whose answer a parse hook reads: `room` bytes are asked for.
constexpr Row parsed(uint16_t code, const std::array<Field, kMaxFields> &request, Parse parse,
                     uint16_t room, bool null_output_wins = false) {
    Row row{code, request, {}, null_output_wins};
    row.parse = parse;
    row.parse_room = room;
    return row;
}

// ---- compile-time checks --------------------------------------------------

// Fields packed from the left, a by_hand() one alone, within kMaxFieldBytes.
constexpr bool fields_valid(const std::array<Field, kMaxFields> &fields) {
    size_t total = 0;
    bool ended = false;
    for (size_t i = 0; i < kMaxFields; ++i) {
        const Field &f = fields[i];
        if (f.kind == Kind::None) {
            ended = true;
            continue;
        }
        if (f.kind == Kind::ByHand) {
            if (i > 0) return false;
            continue;
        }
        if (ended || f.size == 0 || fields[0].kind == Kind::ByHand) return false;
        bool last = i + 1 == kMaxFields || fields[i + 1].kind == Kind::None;
        if (f.up_to && (!last || (f.kind != Kind::U8 && f.kind != Kind::Bytes))) return false;
        total += f.size;
    }
    return total <= kMaxFieldBytes;
}

// N of "bytes[N]", or 0 when the type is no fixed run of bytes.
constexpr uint16_t fixed_bytes(std::string_view type) {
    if (!type.starts_with("bytes[") || !type.ends_with(']')) return 0;
    type = type.substr(6, type.size() - 7);
    uint32_t n = 0;
    for (char c : type) {
        if (c < '0' || c > '9' || n > 0xFFFF) return 0;
        n = n * 10 + uint32_t(c - '0');
    }
    return uint16_t(n);
}

// Whether `fields` are exactly `layout` on the wire: u8/u16/u32 as such,
// bytes[N] as byte fields (u8, raw16, bytes) that add up to N. A layout
// with a length-given, optional, trailing or repeated part has no fixed
// fields; a null layout (not described) matches nothing.
constexpr bool fields_match(const char *layout_text, const std::array<Field, kMaxFields> &fields) {
    if (!layout_text) return false;
    std::string_view layout = layout_text;
    size_t i = 0;
    while (!layout.empty()) {
        std::string_view word = next_word(layout);
        if (word.starts_with('(') || word.find(')') != std::string_view::npos) return false;
        std::string_view type = word.substr(word.find(':') + 1);
        Kind integer = type == "u8"    ? Kind::U8
                       : type == "u16" ? Kind::U16
                       : type == "u32" ? Kind::U32
                                       : Kind::None;
        if (integer != Kind::None) {
            if (i >= kMaxFields || fields[i++].kind != integer) return false;
            continue;
        }
        uint16_t left = fixed_bytes(type);
        if (left == 0) return false;
        while (left > 0) {
            if (i >= kMaxFields) return false;
            const Field &f = fields[i++];
            bool byte_field = f.kind == Kind::U8 || f.kind == Kind::Raw16 || f.kind == Kind::Bytes;
            if (!byte_field || f.size > left) return false;
            left = uint16_t(left - f.size);
        }
    }
    return i == kMaxFields || fields[i].kind == Kind::None;
}

// Whether a layout is a run of fixed fields (u8, u16, u32, bytes[N]).
constexpr bool fixed_layout(std::string_view layout) {
    while (!layout.empty()) {
        std::string_view word = next_word(layout);
        if (word.starts_with('(') || word.find(')') != std::string_view::npos) return false;
        std::string_view type = word.substr(word.find(':') + 1);
        if (type != "u8" && type != "u16" && type != "u32" && fixed_bytes(type) == 0) return false;
    }
    return true;
}

// A by_hand() side is for a layout that fixed fields cannot take (lengths,
// optional or repeated parts); otherwise the fields must be the layout.
constexpr bool side_matches(const char *layout, const std::array<Field, kMaxFields> &fields) {
    if (fields[0].kind == Kind::ByHand) return layout != nullptr && !fixed_layout(layout);
    return fields_match(layout, fields);
}

// One row against the command table's row of its code. A parse hook stands
// for the answer fields (the table must describe the answer). run() takes
// the timeout's quantity from the request fields; a rule whose quantity is
// no request field needs a side written by hand (the wrapper passes it).
constexpr bool row_matches_table(const Row &row) {
    if (!kox::commands::known(row.code) || row.timeout.arg == kNoRule) return false;
    const kox_command_row &t = kox::commands::row_at(kox::commands::row_position(row.code));
    if (!fields_valid(row.request) || !fields_valid(row.response)) return false;
    if (!side_matches(t.params, row.request)) return false;
    if (row.timeout.arg == kNotAnInput && !row.request_by_hand() && !row.response_by_hand())
        return false;
    if (row.parse) {
        bool no_fields = row.response[0].kind == Kind::None;
        return no_fields && t.answer && row.parse_room > 0 && row.parse_room <= kMaxFieldBytes;
    }
    return row.parse_room == 0 && side_matches(t.answer, row.response);
}

// A table of rows: codes ascending and unique, each row as the command
// table describes its code.
template <size_t N>
constexpr bool rows_valid(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (i > 0 && rows[i - 1].code >= rows[i].code) return false;
        if (!row_matches_table(rows[i])) return false;
    }
    return true;
}

// Reached only when a wrapper names a code its table lacks: not constexpr,
// so that find_row() does not compile then.
void row_not_in_table();
template <size_t N>
consteval const Row &find_row(const Row (&rows)[N], uint16_t code) {
    for (const Row &r : rows)
        if (r.code == code) return r;
    row_not_in_table();
    return rows[0];
}

} // namespace kox::drv
