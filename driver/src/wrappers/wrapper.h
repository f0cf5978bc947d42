// The one pattern of the legacy driver's command wrappers.
//
// A wrapper is one exported function per reader command: handle first,
// device status pointer last, one kox_exec_command per call (through
// exchange()), numbers big-endian except the raw copies a row names, and
// the caller's outputs written only once the command succeeded and its
// answer was found complete. Each file keeps a table of rows (row.h), one
// per command, checked at compile time against the command table
// (command_table.h), which also gives each row its timeout rule:
//
//   constexpr Row kRows[] = {
//       // code  request fields  answer fields
//       {0x1001, {u8()}, {u16().or_skip()}},         // Mif.Request
//       {0x1006, {u8()}, {bytes(16)}},               // Mif.Read
//       parsed(0x0105, {}, parse_atr, 21),           // VHL.GetLegacyATR: a parse hook
//       {0x0102, {u8(), u16(), u16()}, {by_hand()}}, // VHL.Read: answer read by hand
//   };
//   static_assert(rows_valid(kRows));
//
//   KOX_DRV_API kox_drv_status mifcmd_read(int h, uint8_t block, uint8_t *data, uint32_t *ds) {
//       return run(find_row(kRows, 0x1006), h, ds, {block}, {data});
//   }
//
// run() builds the request from the inputs in field order (values for the
// number fields, pointers for bytes()), works out the timeout, asks for
// exactly the bytes the answer fields take, and after success checks that
// the reader sent all of them before it writes any output. Null pointers:
// an input bytes() field refuses (KOX_DRV_INVALID_PARAMETER, nothing sent)
// unless it says or_zeros(); an output field refuses after the command
// (the command's failure wins) unless it says or_skip() (then nothing is
// asked for it; only on the last field); a row with null_output_wins set
// refuses a null output even when the command failed (parse hook or not).
// The last answer field may say or_fewer(): what arrived of it is copied.
// A parse hook takes the place of the answer fields: run() asks for
// parse_room bytes and, after success, hands the hook what arrived and the
// outputs.
//
// A side whose shape depends on the arguments (the table's layout has a
// length, an optional or a repeated part; a fixed one must be fields) is
// by_hand(): run_request() sends a request the wrapper wrote (RequestWriter)
// and reads the answer by the row; call() sends the row's request and leaves
// the answer to the wrapper (ResponseReader over Reply::bytes); exchange()
// does neither.
#pragma once

#include "kox_driver.h"
#include "kox_frame.h"
#include "wrappers/codec.h"
#include "wrappers/row.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <type_traits>

namespace kox::drv {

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

// What one exchange brought back.
struct Reply {
    kox_drv_status status = KOX_DRV_OK;
    std::span<const uint8_t> bytes; // the payload received, within the answer buffer
    bool overflow = false;          // the payload was longer (its first bytes kept, success)
};

// Runs `row`'s command once with `request`, the answer going to `answer`
// (may be empty): the one call of kox_exec_command of every wrapper but the
// ISO 14443-4 APDU exchange, which hands the caller's buffer through.
Reply exchange(int handle, const Row &row, uint32_t timeout, std::span<const uint8_t> request,
               std::span<uint8_t> answer, uint32_t *dev_status);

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

// ---- running a row ----------------------------------------------------------

// One input of a row: a number (taken by the number fields and by the
// timeout) or a pointer (taken by bytes()).
struct Arg {
    uint32_t value = 0;
    const void *ptr = nullptr;
    template <typename T>
    requires std::is_integral_v<T>
    constexpr Arg(T v) : value(uint32_t(v)) {}
    constexpr Arg(const void *p) : ptr(p) {}
    constexpr Arg(std::nullptr_t) {}
};

// Both sides by the row: request from `in`, answer into `out`.
kox_drv_status run(const Row &row, int handle, uint32_t *dev_status, std::initializer_list<Arg> in,
                   std::initializer_list<void *> out = {});

// A request the wrapper wrote (refused if it overflowed its buffer), sent
// with `timeout`; the answer by the row into `out`.
kox_drv_status run_request(const Row &row, int handle, uint32_t *dev_status,
                           std::span<const uint8_t> request, uint32_t timeout,
                           std::initializer_list<void *> out = {});
kox_drv_status run_request(const Row &row, int handle, uint32_t *dev_status,
                           const RequestWriter &request, uint32_t timeout,
                           std::initializer_list<void *> out = {});

// The row's request from `in`, the answer into `answer` for the wrapper to
// read; `quantity` is the timeout's when it is no request field. A refused
// input comes back as the status, nothing sent.
Reply call(const Row &row, int handle, uint32_t *dev_status, std::initializer_list<Arg> in,
           std::span<uint8_t> answer, uint32_t quantity = 0);

// The outputs a parse hook gets, one by one.
template <typename T>
T *output(std::span<void *const> out, size_t i) {
    return i < out.size() ? static_cast<T *>(out[i]) : nullptr;
}

} // namespace kox::drv
