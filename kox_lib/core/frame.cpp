// Growable frame buffer and its reader. Failures are sticky: they are
// recorded in the frame (error marker) or the reader (err) and tested once.
// A frame wipes its buffer before it releases it or moves to a larger one:
// frames carry the plaintext of protected exchanges (commands before they
// are encrypted, decrypted answers), which must not linger in freed memory.
#include "kox_frame.h"

#include "core/alloc.h"
#include "core/bytes.h"
#include "host/secret_bytes.h"

#include <cstring>

namespace {

constexpr uint64_t kMaxCapacity = 0x80000000u;

bool in_error(const kox_frame *f) {
    return f->len == KOX_FRAME_ERROR_LEN;
}

// Wipes and frees the buffer.
void release(kox_frame *f) {
    if (f->data) kox::host::wipe(f->data, f->capacity);
    kox::mem_free(f->data);
}

void enter_error(kox_frame *f) {
    release(f);
    f->data = nullptr;
    f->capacity = 0;
    f->len = KOX_FRAME_ERROR_LEN;
}

// Content the reader may walk: empty when the frame is in error.
const uint8_t *content_end(const kox_frame_reader *r) {
    const kox_frame *f = r->frame;
    return (f->data && !in_error(f)) ? f->data + f->len : nullptr;
}

// Moves the frame to a buffer of at least `needed` bytes and takes along its
// first `keep` bytes only (at most the old capacity): what lies beyond them
// is of no use to anybody, so a frame filled afresh is not copied twice.
bool grow(kox_frame *f, uint64_t needed, uint32_t keep) {
    if (needed > kMaxCapacity) return false;
    uint64_t capacity = f->capacity ? f->capacity : 1;
    while (capacity < needed) capacity *= 2;
    // A fresh buffer rather than realloc, which would free the old one unwiped.
    auto *data = static_cast<uint8_t *>(kox::mem_alloc(capacity));
    if (!data) return false;
    if (f->data) {
        if (keep) std::memcpy(data, f->data, keep < f->capacity ? keep : f->capacity);
        release(f);
    }
    f->data = data;
    f->capacity = static_cast<uint32_t>(capacity);
    return true;
}

void write_be(kox_frame *f, uint32_t v, unsigned bytes) {
    uint8_t *out = kox_frame_write_buf(f, bytes);
    if (!out) return;
    for (unsigned i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * (bytes - 1 - i)));
}

uint32_t read_be(kox_frame_reader *r, unsigned bytes) {
    const uint8_t *in = kox_frame_reader_next(r, bytes);
    if (!in) return 0;
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | in[i];
    return v;
}

// Offset of `p` in the frame's buffer, or -1 when it points elsewhere. Bytes
// of the frame itself that are appended to it must be found again after the
// buffer has grown, since growing may move it.
ptrdiff_t offset_in(const kox_frame *f, const uint8_t *p) {
    if (!f->data || in_error(f)) return -1;
    auto at = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(f->data);
    return at >= start && at - start < f->capacity ? ptrdiff_t(at - start) : -1;
}

// Whether n more bytes fit in the buffer as it is: the common case of every
// write, kept small so that it is inlined. False in the error state, whose
// len exceeds every capacity, and before the first write (no buffer yet).
inline bool fits(const kox_frame *f, uint32_t n) {
    return uint64_t{f->len} + n <= f->capacity && f->data;
}

// kox_frame_write_buf when the bytes do not fit: grows the buffer, or enters
// the error state. The grown buffer keeps the content and, for a write from
// the frame itself, its first `keep` bytes. Out of line, so that the common
// case stays a few instructions.
[[gnu::noinline]] uint8_t *append_growing(kox_frame *f, uint32_t n, uint32_t keep = 0) {
    if (in_error(f)) return nullptr;
    uint32_t old_len = f->len;
    uint64_t new_len = uint64_t{old_len} + n;
    if (!grow(f, new_len, keep > old_len ? keep : old_len)) {
        enter_error(f);
        return nullptr;
    }
    f->len = static_cast<uint32_t>(new_len);
    return f->data + old_len;
}

// kox_frame_write when the bytes do not fit. A source inside the frame is
// found again in the grown buffer, since growing moves it.
[[gnu::noinline]] void write_growing(kox_frame *f, const uint8_t *src, uint32_t n) {
    ptrdiff_t own = n ? offset_in(f, src) : -1;
    uint8_t *dst = append_growing(f, n, own >= 0 ? uint32_t(own) + n : 0);
    if (!dst || !n) return;
    if (own >= 0) src = f->data + own;
    kox::move_bytes(dst, src, n);
}

// kox_frame_write for the rest: long copies, a source overlapping the bytes
// appended (the buffer stays where it is, so a move copes with it), growing.
[[gnu::noinline]] void write_slow(kox_frame *f, const uint8_t *src, uint32_t n) {
    if (!fits(f, n)) {
        write_growing(f, src, n);
        return;
    }
    kox::move_bytes(f->data + f->len, src, n);
    f->len += n;
}

// Moves n bytes of `reader` to the end of `target`. On a short reader the
// target enters the error state; on an allocation failure the bytes stay
// unread in the reader.
void copy_from_reader(kox_frame *target, kox_frame_reader *reader, uint32_t n) {
    const uint8_t *src = kox_frame_reader_next(reader, n);
    if (!src) {
        enter_error(target);
        return;
    }
    ptrdiff_t own = n ? offset_in(target, src) : -1;
    uint8_t *dst = kox_frame_write_buf(target, n);
    if (!dst) {
        reader->cur -= n;
        return;
    }
    if (own >= 0) {
        // The reader walks the target itself: follow the buffer it moved to.
        src = target->data + own;
        reader->cur = src + n;
    }
    kox::move_bytes(dst, src, n);
}

} // namespace

KOX_API void kox_frame_init(kox_frame *frame) {
    frame->data = nullptr;
    frame->len = 0;
    frame->capacity = 0;
}

KOX_API void kox_frame_deinit(kox_frame *frame) {
    release(frame);
    frame->data = nullptr;
    frame->len = 0;
    frame->capacity = 0;
}

KOX_API void kox_frame_write_start(kox_frame *frame) {
    frame->len = 0;
}

KOX_API uint8_t *kox_frame_write_buf(kox_frame *frame, uint32_t n) {
    if (!fits(frame, n)) return append_growing(frame, n);
    uint8_t *at = frame->data + frame->len;
    frame->len += n;
    return at;
}

KOX_API void kox_frame_write(kox_frame *frame, const void *src, uint32_t n) {
    const auto *from = static_cast<const uint8_t *>(src);
    // The common case without a call, so that it needs no stack frame: a
    // short copy into room the buffer has, from bytes apart from it.
    if (fits(frame, n) && n <= kox::kInlineCopyMax) {
        uint8_t *dst = frame->data + frame->len;
        if (kox::apart(dst, from, n)) {
            kox::copy_short(dst, from, n);
            frame->len += n;
            return;
        }
    }
    write_slow(frame, from, n);
}

KOX_API void kox_frame_write_fill(kox_frame *frame, uint8_t byte, uint32_t n) {
    uint8_t *dst = kox_frame_write_buf(frame, n);
    if (dst && n) std::memset(dst, byte, n);
}

KOX_API void kox_frame_write_int8(kox_frame *frame, uint32_t v) {
    write_be(frame, v, 1);
}
KOX_API void kox_frame_write_int16(kox_frame *frame, uint32_t v) {
    write_be(frame, v, 2);
}
KOX_API void kox_frame_write_int24(kox_frame *frame, uint32_t v) {
    write_be(frame, v, 3);
}
KOX_API void kox_frame_write_int32(kox_frame *frame, uint32_t v) {
    write_be(frame, v, 4);
}

KOX_API void kox_frame_write_frm(kox_frame *frame, kox_frame_reader *reader, uint32_t n) {
    copy_from_reader(frame, reader, n);
}

KOX_API void kox_frame_write_frm_rest(kox_frame *frame, kox_frame_reader *reader) {
    copy_from_reader(frame, reader, kox_frame_rest(reader));
}

KOX_API bool kox_frame_write_err(const kox_frame *frame) {
    return in_error(frame);
}

KOX_API void kox_frame_reader_start(kox_frame_reader *reader, const kox_frame *frame) {
    reader->frame = frame;
    reader->cur = in_error(frame) ? nullptr : frame->data;
    reader->err = in_error(frame) ? 1 : 0;
}

KOX_API void kox_frame_read_start(kox_frame_reader *reader, const kox_frame *frame) {
    kox_frame_reader_start(reader, frame);
}

KOX_API const uint8_t *kox_frame_reader_next(kox_frame_reader *reader, uint32_t n) {
    if (reader->err) return nullptr;
    const uint8_t *end = content_end(reader);
    if (!end || reader->cur == end) {
        if (n == 0) return end ? reader->cur : reinterpret_cast<const uint8_t *>("");
        reader->err = 1;
        return nullptr;
    }
    if (static_cast<size_t>(end - reader->cur) < n) {
        reader->err = 1;
        return nullptr;
    }
    const uint8_t *at = reader->cur;
    reader->cur += n;
    return at;
}

KOX_API const uint8_t *kox_frame_skip(kox_frame_reader *reader, uint32_t n) {
    return kox_frame_reader_next(reader, n);
}

KOX_API void kox_frame_read(kox_frame_reader *reader, void *dst, uint32_t n) {
    const uint8_t *src = kox_frame_reader_next(reader, n);
    if (src) kox::copy_bytes(static_cast<uint8_t *>(dst), src, n);
}

KOX_API void kox_frame_read_var(kox_frame_reader *reader, void *dst, uint32_t max,
                                uint32_t *count) {
    uint32_t rest = kox_frame_rest(reader);
    uint32_t n = rest < max ? rest : max;
    const uint8_t *src = kox_frame_reader_next(reader, n);
    if (src) kox::copy_bytes(static_cast<uint8_t *>(dst), src, n);
    if (count) *count = src ? n : 0;
}

KOX_API uint32_t kox_frame_read_int8(kox_frame_reader *reader) {
    return read_be(reader, 1);
}
KOX_API uint32_t kox_frame_read_int16(kox_frame_reader *reader) {
    return read_be(reader, 2);
}
KOX_API uint32_t kox_frame_read_int24(kox_frame_reader *reader) {
    return read_be(reader, 3);
}
KOX_API uint32_t kox_frame_read_int32(kox_frame_reader *reader) {
    return read_be(reader, 4);
}

KOX_API void kox_frame_read_frm(kox_frame_reader *reader, kox_frame *frame, uint32_t n) {
    kox_frame_write_start(frame);
    copy_from_reader(frame, reader, n);
}

KOX_API void kox_frame_read_frm_rest(kox_frame_reader *reader, kox_frame *frame) {
    kox_frame_write_start(frame);
    copy_from_reader(frame, reader, kox_frame_rest(reader));
}

KOX_API uint32_t kox_frame_rest(const kox_frame_reader *reader) {
    if (reader->err) return 0;
    const uint8_t *end = content_end(reader);
    return end ? static_cast<uint32_t>(end - reader->cur) : 0;
}

KOX_API void kox_frame_unread(kox_frame_reader *reader, uint32_t n) {
    if (reader->err) return;
    const uint8_t *start = reader->frame->data;
    if (static_cast<size_t>(reader->cur - start) < n) {
        reader->err = 1;
        return;
    }
    reader->cur -= n;
}

KOX_API bool kox_frame_read_eof(const kox_frame_reader *reader) {
    return !reader->err && kox_frame_rest(reader) == 0;
}

KOX_API int kox_frame_read_err(const kox_frame_reader *reader) {
    return reader->err;
}

KOX_API int32_t kox_frame_read_diff(const kox_frame_reader *a, const kox_frame_reader *b) {
    if (a->err || b->err || a->frame != b->frame) return -1;
    return static_cast<int32_t>(a->cur - b->cur);
}
