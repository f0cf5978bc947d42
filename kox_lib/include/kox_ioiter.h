/**
 * @file
 * I/O iterator over connected readers.
 *
 * An iterator takes a snapshot of the connected readers when it is created
 * and yields, one by one, a new closed transport object for each of them,
 * which belongs to the caller (kox_set_io() or kox_destroy()). Serial ports
 * are not enumerated.
 *
 * @code
 * kox_ioiter *it = kox_ioiter_create();
 * kox_protocol *io;
 * while (it && kox_ioiter_next(it, &io) == KOX_OK && io) {
 *     ... kox_get_io_id(io, &kind, &id); kox_destroy(io); ...
 * }
 * kox_ioiter_destroy(&it);
 * @endcode
 */
#ifndef KOX_IOITER_H
#define KOX_IOITER_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** Iterator over connected readers (opaque); made by kox_ioiter_create(),
 *  released by kox_ioiter_destroy(). */
typedef struct kox_ioiter kox_ioiter;

/** Iterator over every kind of connection that can be enumerated (USB HID
 * readers), or NULL when memory is short. */
KOX_API kox_ioiter *kox_ioiter_create(void);
/** Iterator over the USB HID readers, or NULL when memory is short. With no
 * reader connected it is an iterator that yields nothing. */
KOX_API kox_ioiter *kox_ioiter_create_usb_hid(void);
/** Stores the next transport object (caller's) in *io, or NULL once the
 * iteration has ended (and on every later call); answers KOX_OK then.
 * KOX_ERR_INVALID_API_CALL for a NULL argument; KOX_ERR_OUT_OF_MEMORY when the
 * object cannot be created (that reader is skipped). */
KOX_API kox_errcode kox_ioiter_next(kox_ioiter *iter, kox_protocol **io);
/** Releases *iter and sets it to NULL; nothing for NULL or *iter NULL. Objects
 * already yielded stay valid. */
KOX_API void kox_ioiter_destroy(kox_ioiter **iter);

KOX_END_DECLS

#endif
