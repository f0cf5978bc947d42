// The pattern every command wrapper of the legacy driver follows.
//
// A wrapper is one exported function per reader command: handle first,
// device status pointer last (passed to kox_exec_command unchanged), one
// kox_exec_command per call, numbers big-endian on the wire except the raw
// copies a wrapper names, and the caller's outputs written only once the
// command succeeded and its answer was found complete.
//
// Regular commands (fixed request fields from the arguments, fixed response
// fields into output pointers) are one row of a table plus a one-line
// wrapper:
//
//   constexpr Row kRows[] = {
//       // code  request fields  response fields
//       {0x1001, {u8()}, {u16().or_skip()}}, // Mif.Request
//       {0x1006, {u8()}, {bytes(16)}},       // Mif.Read
//   };
//   static_assert(rows_valid(kRows));
//
//   KOX_DRV_API kox_drv_status mifcmd_read(int h, uint8_t block, uint8_t *data, uint32_t *ds) {
//       return run(find_row(kRows, 0x1006), h, ds, {block}, {data});
//   }
//
// The code's row in the command table (command_table.h) gives the timeout
// rule: base, per byte, and the request field it multiplies.
//
// run() builds the request from the inputs in field order (values for the
// number fields, pointers for bytes()), works out the timeout, asks for
// exactly the bytes the response fields take, and after success checks that
// the reader sent all of them before it writes any output. Null pointers:
// an input bytes() field refuses (KOX_DRV_INVALID_PARAMETER, nothing sent)
// unless it says or_zeros(); an output field refuses after the command
// (the command's failure wins) unless it says or_skip() (then nothing is
// asked for it; only on the last field); a row with null_output_wins set refuses a null output
// even when the command failed.
//
// Irregular commands are written by hand from the same parts: a
// RequestWriter over a local or allocated buffer, exchange(), and a
// ResponseReader whose every read is checked against the bytes received
// (failed() once at the end: KOX_DRV_FRAME_FORMAT), then the outputs.
#pragma once

#include "command_table.h"
#include "kox_driver.h"
#include "kox_frame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <type_traits>

namespace kox::drv {

// ---- request builder --------------------------------------------------------

// Writes a request into a caller-owned buffer; writing beyond it sets the
// overflow flag instead (test once: overflow()).
class RequestWriter {
  public:
    RequestWriter(uint8_t *buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}
    template <size_t N>
    explicit RequestWriter(uint8_t (&buffer)[N]) : RequestWriter(buffer, N) {}

    RequestWriter &u8(uint32_t v);
    RequestWriter &u16(uint32_t v);   // big-endian, low 16 bits
    RequestWriter &u32(uint32_t v);   // big-endian
    RequestWriter &raw16(uint16_t v); // host memory order
    RequestWriter &bytes(const void *data, size_t n);
    RequestWriter &zeros(size_t n);

    bool overflow() const { return overflow_; }
    const uint8_t *data() const { return buf_; }
    uint32_t size() const { return uint32_t(len_); }

  private:
    uint8_t *room(size_t n);
    uint8_t *buf_;
    size_t cap_;
    size_t len_ = 0;
    bool overflow_ = false;
};

// ---- bounded response reader ------------------------------------------------

// Reads a response from the `received` bytes of a buffer. A read beyond them
// fails (and every later one): it yields zeros and sets failed().
class ResponseReader {
  public:
    ResponseReader(const uint8_t *data, size_t received) : data_(data), len_(received) {}

    uint8_t u8();
    uint16_t u16();   // big-endian
    uint32_t u32();   // big-endian
    uint16_t raw16(); // host memory order
    // The next n bytes, or null (failed) when fewer are left.
    const uint8_t *take(size_t n);
    // Copies the next n bytes to `out` (nothing on failure).
    bool copy(void *out, size_t n);

    size_t position() const { return pos_; }
    size_t left() const { return failed_ ? 0 : len_ - pos_; }
    bool failed() const { return failed_; }

  private:
    const uint8_t *data_;
    size_t len_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// ---- work buffer ------------------------------------------------------------

// A heap buffer that reports a failed allocation instead of throwing. Its
// bytes are a kox_frame's, so they come from the library's allocation point
// (counted, and failed on demand, in tests) through exports the driver
// already links.
class HeapBuffer {
  public:
    explicit HeapBuffer(size_t size) : size_(size) {
        kox_frame_init(&frame_);
        if (size <= UINT32_MAX) data_ = kox_frame_write_buf(&frame_, size ? uint32_t(size) : 1);
    }
    ~HeapBuffer() { kox_frame_deinit(&frame_); }
    HeapBuffer(const HeapBuffer &) = delete;
    HeapBuffer &operator=(const HeapBuffer &) = delete;
    bool ok() const { return data_ != nullptr; }
    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }
    std::span<uint8_t> span() const { return {data_, size_}; }

  private:
    kox_frame frame_;
    uint8_t *data_ = nullptr;
    size_t size_;
};

// ---- one exchange -----------------------------------------------------------

// Runs command `code` once: the one call of kox_exec_command of every
// wrapper. `received` gets the number of response bytes in `resp`: the
// payload length, or `resp_size` when the payload was longer
// (kox_exec_command then keeps the first resp_size bytes and succeeds);
// `overflow`, when given, tells which.
kox_drv_status exchange(int handle, uint16_t code, const uint8_t *req, uint32_t req_len,
                        uint32_t timeout, uint32_t *dev_status, uint8_t *resp, uint32_t resp_size,
                        uint32_t &received, bool *overflow = nullptr);
inline kox_drv_status exchange(int handle, uint16_t code, const RequestWriter &req,
                               uint32_t timeout, uint32_t *dev_status, uint8_t *resp,
                               uint32_t resp_size, uint32_t &received) {
    return exchange(handle, code, req.data(), req.size(), timeout, dev_status, resp, resp_size,
                    received);
}

// A call refused before anything was sent, in every wrapper: the device
// status is 0, as kox_exec_command leaves it when it sends nothing.
inline kox_drv_status refuse(uint32_t *dev_status,
                             kox_drv_status status = KOX_DRV_INVALID_PARAMETER) {
    if (dev_status) *dev_status = 0;
    return status;
}

// A record flag as a bit: set only when the flag equals 1.
constexpr uint8_t flag_bit(uint8_t flag, uint8_t bit) {
    return flag == 1 ? bit : 0;
}

// ---- table rows -------------------------------------------------------------

enum class Kind : uint8_t { None, U8, U16, U32, Raw16, Bytes };
enum class IfNull : uint8_t { Refuse, Zeros, Skip };

struct Field {
    Kind kind = Kind::None;
    uint16_t size = 0; // bytes on the wire
    IfNull if_null = IfNull::Refuse;

    constexpr Field or_zeros() const { return {kind, size, IfNull::Zeros}; }
    constexpr Field or_skip() const { return {kind, size, IfNull::Skip}; }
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

// Command timeout: base + factor * (input `arg`), or base alone for arg -1.
// A row takes it from the command table (command_table.h); kNoRule marks a
// code the table lacks, or a rule whose quantity is no input of the row.
struct Timeout {
    uint32_t base = 50;
    uint32_t factor = 0;
    int8_t arg = -1;
};
inline constexpr int8_t kNoRule = -2;

// Position of field `name` in a parameter layout ("a:u8 b:u16"), or -1.
constexpr int8_t field_position(std::string_view layout, std::string_view name) {
    int8_t position = 0;
    while (!layout.empty()) {
        size_t end = layout.find(' ');
        std::string_view word = layout.substr(0, end);
        if (word.substr(0, word.find(':')) == name) return position;
        ++position;
        layout = end == std::string_view::npos ? std::string_view() : layout.substr(end + 1);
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
    return {t.base_ms, t.per_ms, arg < 0 ? kNoRule : arg};
}

inline constexpr size_t kMaxFields = 6;
inline constexpr size_t kMaxFieldBytes = 64; // request and response of one row

struct Row {
    uint16_t code;
    std::array<Field, kMaxFields> request{};
    std::array<Field, kMaxFields> response{};
    bool null_output_wins = false;
    Timeout timeout = timeout_rule(code);
};

// One argument of run(): a number (taken by the number fields and by the
// timeout) or a pointer (taken by bytes() and by the output fields).
struct Arg {
    uint32_t value = 0;
    const void *ptr = nullptr;
    template <typename T>
    requires std::is_integral_v<T>
    constexpr Arg(T v) : value(uint32_t(v)) {}
    constexpr Arg(const void *p) : ptr(p) {}
    constexpr Arg(std::nullptr_t) {}
};

kox_drv_status run(const Row &row, int handle, uint32_t *dev_status, std::initializer_list<Arg> in,
                   std::initializer_list<void *> out = {});

// Compile-time checks of a table: codes ascending and unique, each with its
// row in the command table, fields in a row packed from the left, and each
// side within kMaxFieldBytes.
constexpr bool fields_valid(const std::array<Field, kMaxFields> &fields) {
    size_t total = 0;
    bool ended = false;
    for (const Field &f : fields) {
        if (f.kind == Kind::None) {
            ended = true;
            continue;
        }
        if (ended || f.size == 0) return false;
        total += f.size;
    }
    return total <= kMaxFieldBytes;
}
template <size_t N>
constexpr bool rows_valid(const Row (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (i > 0 && rows[i - 1].code >= rows[i].code) return false;
        if (rows[i].timeout.arg == kNoRule) return false;
        if (!fields_valid(rows[i].request) || !fields_valid(rows[i].response)) return false;
    }
    return true;
}

// A command's row in the command table, at compile time (a code the table
// lacks does not compile), and its timeout for quantity x.
using kox::commands::row_for;
using kox::commands::timeout_ms;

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
