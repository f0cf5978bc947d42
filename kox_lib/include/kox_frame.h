/**
 * @file
 * Frame buffer, frame reader and memory pool.
 *
 * A kox_frame is a growable byte buffer. Writes never return a status: the
 * first failed write puts the frame in the error state (len ==
 * KOX_FRAME_ERROR_LEN) and every later write fails too, so a caller builds a
 * whole frame and tests kox_frame_write_err() once. Readers work the same
 * way with a sticky `err` flag. Integers are big-endian.
 *
 * A kox_mempool is a list of buffers released together with
 * kox_mempool_free(). The pool is a `kox_mempool *` variable, initialised to
 * NULL, whose address is passed to the operations; it must not move while
 * the pool holds blocks.
 */
#ifndef KOX_FRAME_H
#define KOX_FRAME_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kox_export.h"

KOX_BEGIN_DECLS

/** len value that marks a frame in the error state. */
#define KOX_FRAME_ERROR_LEN 0xFFFFFFFFu

/** Growable byte buffer; owns `data`. capacity is 0 or a power of two. */
typedef struct kox_frame {
    uint8_t *data;     /**< the bytes, or NULL before the first write */
    uint32_t len;      /**< bytes used; KOX_FRAME_ERROR_LEN in the error state */
    uint32_t capacity; /**< bytes allocated */
} kox_frame;

/** Cursor over a frame's first `len` bytes; does not own the frame. */
typedef struct kox_frame_reader {
    const kox_frame *frame; /**< the frame read */
    const uint8_t *cur;     /**< the next byte to read */
    uint8_t err;            /**< non-zero after a failed read (sticky) */
} kox_frame_reader;

/** Header of one pool block; the caller's buffer follows it directly. */
typedef struct kox_mempool {
    struct kox_mempool **owner; /**< the pool variable the block belongs to */
    struct kox_mempool *newer;  /**< the block allocated after this one */
    struct kox_mempool *older;  /**< the block allocated before this one */
} kox_mempool;

/** Sets data NULL, len and capacity 0. */
KOX_API void kox_frame_init(kox_frame *frame);
/** Releases data; the frame must be initialised again before reuse. */
KOX_API void kox_frame_deinit(kox_frame *frame);
/** Empties the frame and leaves the error state; keeps the buffer. */
KOX_API void kox_frame_write_start(kox_frame *frame);
/** Appends n bytes of unspecified content. Returns them, or NULL (error state). */
KOX_API uint8_t *kox_frame_write_buf(kox_frame *frame, uint32_t n);
/** Appends n bytes copied from src, which may lie in the frame itself. */
KOX_API void kox_frame_write(kox_frame *frame, const void *src, uint32_t n);
/** Appends n copies of `byte`. */
KOX_API void kox_frame_write_fill(kox_frame *frame, uint8_t byte, uint32_t n);
/** @{ */
/** Append the low 1, 2, 3 or 4 bytes of v, big-endian. */
KOX_API void kox_frame_write_int8(kox_frame *frame, uint32_t v);
KOX_API void kox_frame_write_int16(kox_frame *frame, uint32_t v);
KOX_API void kox_frame_write_int24(kox_frame *frame, uint32_t v);
KOX_API void kox_frame_write_int32(kox_frame *frame, uint32_t v);
/** @} */
/** Appends the next n bytes of `reader`; a short reader puts frame in error.
 * `reader` may walk `frame` itself; it then follows the grown buffer. */
KOX_API void kox_frame_write_frm(kox_frame *frame, kox_frame_reader *reader, uint32_t n);
/** Appends every remaining byte of `reader`. */
KOX_API void kox_frame_write_frm_rest(kox_frame *frame, kox_frame_reader *reader);
/** True when the frame is in the error state. */
KOX_API bool kox_frame_write_err(const kox_frame *frame);

/** Starts `reader` at the beginning of `frame` (err set if frame is in error). */
KOX_API void kox_frame_reader_start(kox_frame_reader *reader, const kox_frame *frame);
/** Second name of kox_frame_reader_start. */
KOX_API void kox_frame_read_start(kox_frame_reader *reader, const kox_frame *frame);
/** Consumes n bytes. Returns them, or NULL (err set, cur unchanged). */
KOX_API const uint8_t *kox_frame_reader_next(kox_frame_reader *reader, uint32_t n);
/** Same operation as kox_frame_reader_next. */
KOX_API const uint8_t *kox_frame_skip(kox_frame_reader *reader, uint32_t n);
/** Consumes n bytes into dst; on a short reader err is set and dst untouched. */
KOX_API void kox_frame_read(kox_frame_reader *reader, void *dst, uint32_t n);
/** Consumes min(rest, max) bytes into dst and stores that count (0 on err). */
KOX_API void kox_frame_read_var(kox_frame_reader *reader, void *dst, uint32_t max, uint32_t *count);
/** @{ */
/** Big-endian integer reads; 0 on failure (test kox_frame_read_err). */
KOX_API uint32_t kox_frame_read_int8(kox_frame_reader *reader);
KOX_API uint32_t kox_frame_read_int16(kox_frame_reader *reader);
KOX_API uint32_t kox_frame_read_int24(kox_frame_reader *reader);
KOX_API uint32_t kox_frame_read_int32(kox_frame_reader *reader);
/** @} */
/** Empties `frame`, then fills it with the next n bytes of `reader`. */
KOX_API void kox_frame_read_frm(kox_frame_reader *reader, kox_frame *frame, uint32_t n);
/** Empties `frame`, then fills it with every remaining byte of `reader`. */
KOX_API void kox_frame_read_frm_rest(kox_frame_reader *reader, kox_frame *frame);
/** Remaining bytes; 0 when err is set. */
KOX_API uint32_t kox_frame_rest(const kox_frame_reader *reader);
/** Moves back n bytes; sets err when fewer than n were consumed. */
KOX_API void kox_frame_unread(kox_frame_reader *reader, uint32_t n);
/** True when err is clear and nothing remains. */
KOX_API bool kox_frame_read_eof(const kox_frame_reader *reader);
/** Non-zero when an earlier read failed. */
KOX_API int kox_frame_read_err(const kox_frame_reader *reader);
/** a->cur minus b->cur; -1 when either has err set or they read different frames. */
KOX_API int32_t kox_frame_read_diff(const kox_frame_reader *a, const kox_frame_reader *b);

/** Returns `size` uninitialised bytes owned by *pool, or NULL when pool is
 * NULL, size is too large or memory is exhausted (the pool is then
 * unchanged). */
KOX_API void *kox_mempool_create_buf(kox_mempool **pool, size_t size);
/** Resizes a pool buffer, keeping its content up to the smaller size. Returns
 * the new address, or NULL; on NULL the old buffer stays valid in its pool. */
KOX_API void *kox_mempool_resize_buf(void *buf, size_t size);
/** Releases every block of the pool, newest first, and sets *pool to NULL. */
KOX_API void kox_mempool_free(kox_mempool **pool);

KOX_END_DECLS

#endif
