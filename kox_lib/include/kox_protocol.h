/**
 * @file
 * Protocol objects and the layer stack.
 *
 * A connection is a chain of kox_protocol objects; `base` points to the
 * object below. A composite heads the chain and gives its layers fixed
 * positions (layer ids). kox_create() builds the standard stack:
 *
 *   composite -> 6 monitor above crypto -> 4 secure channel -> 5 monitor
 *             -> 3 reader protocol -> 1 transport
 *
 * Ownership: a composite owns every object in its chain. kox_set_io() and
 * kox_set_crypto() take the object even when they fail; kox_set_layer()
 * only when it succeeds; kox_detach_layer() hands the object back.
 * An object is used by one thread at a time.
 */
#ifndef KOX_PROTOCOL_H
#define KOX_PROTOCOL_H

#include <stdint.h>

#include "kox_errcode.h"
#include "kox_export.h"
#include "kox_frame.h"

KOX_BEGIN_DECLS

/** Timeout value meaning "no limit". */
#define KOX_TIMEOUT_INFINITE 0xFFFFFFFFu

/** @{ */
/** Protocol ids: the kind of an object. */
#define KOX_PROTOCOL_KOX 1u
#define KOX_PROTOCOL_COMPOSITE 4u
#define KOX_PROTOCOL_PLACEHOLDER 5u
#define KOX_PROTOCOL_USB_HID 6u
#define KOX_PROTOCOL_RS232 7u
#define KOX_PROTOCOL_SECURE_CHANNEL 8u
#define KOX_PROTOCOL_MONITOR 9u
#define KOX_PROTOCOL_CUSTOM 128u
/** @} */

/** @{ */
/** Layer ids: positions inside a composite, listed top to bottom. */
#define KOX_LAYER_MONITOR_ABOVE_CRYPTO 6
#define KOX_LAYER_CRYPTO 4
#define KOX_LAYER_MONITOR 5
#define KOX_LAYER_KOX 3
#define KOX_LAYER_IO 1
/** @} */

/**
 * Completion checker, called with the bytes received so far. Returns 0 when
 * `frame` holds exactly one whole frame, >0 when at least that many bytes
 * more are needed (a receive reads no more than it asks for), <0 when the
 * bytes cannot form a valid frame (the receive fails with
 * KOX_ERR_PAYLOAD_FORMAT). It may be called again with the same bytes.
 */
typedef int (*kox_frame_checker)(kox_frame *frame, void *context);

/** A protocol object: one layer of a stack, or the composite that heads it. */
typedef struct kox_protocol kox_protocol;

/**
 * Common record at the start of every protocol object, and the library's
 * extension point: a custom layer (kox_create_custom(), or a record of the
 * application's own that starts with this one) fills the slots it needs.
 * The dispatching operations (kox_open() ...) check the arguments and the
 * opened state, then call the slot; an empty (NULL) slot gets the default
 * named at it. The smallest layer in the tree is the loopback transport of
 * examples/stack_roundtrip.c; kox_lib/core/passthrough.cpp has slots that
 * hand every call on to the base.
 */
struct kox_protocol {
    uint32_t protocol_id; /**< kind of object: a KOX_PROTOCOL_* id */
    int32_t layer_id;     /**< 0 while not placed in a composite */
    kox_protocol *base;   /**< the object below, or NULL; owned by the composite */
    /** Slot of kox_open(): opens `base` first (kox_open(), nothing to do when
     * it is open already), then what the object holds. After a failure the
     * object counts as closed. Empty: opens `base`. */
    kox_errcode (*open)(kox_protocol *p);
    /** Slot of kox_close(): closes what the object holds, then `base`
     * (kox_close()), also after a failure; the object counts as closed
     * whatever it returns. Empty: closes `base` when it is opened. */
    kox_errcode (*close)(kox_protocol *p);
    /** Slot of kox_send_frame(): sends send_frm, as a rule by writing it into
     * base->send_frm and calling kox_send_frame(base). kox_send_frame()
     * empties send_frm afterwards, whatever the slot returns.
     * Empty: the object cannot send (KOX_ERR_NOT_IMPLEMENTED). */
    kox_errcode (*send_frame)(kox_protocol *p);
    /** Slot of kox_recv_any_frame(): receives one whole frame into recv_frm,
     * waiting at most `timeout` ms. recv_frm is not emptied for it: the slot
     * starts it afresh (kox_frame_write_start()) before writing the frame.
     * Empty: the object cannot receive (KOX_ERR_NOT_IMPLEMENTED). */
    kox_errcode (*recv_any_frame)(kox_protocol *p, uint32_t timeout);
    /** Slot of kox_recv_frame(): receives into recv_frm, which kox_recv_frame()
     * has emptied, until `checker` returns 0 (see kox_frame_checker); a
     * negative answer fails with KOX_ERR_PAYLOAD_FORMAT. Empty:
     * recv_any_frame, then one call of `checker` on the frame it received. */
    kox_errcode (*recv_frame)(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                              void *context);
    /** Slot of kox_flush(): discards input the object holds, then the input
     * pending below it (kox_flush(base)); recv_frm may keep its last frame.
     * Empty: kox_flush() goes on to the first object below with the slot. */
    kox_errcode (*flush)(kox_protocol *p);
    /** Slot of kox_destroy(), called on a closed object: frees what the
     * object owns and then the record (kox_protocol_free() for the common
     * part), but not `base`: a composite destroys its chain object by object.
     * Empty: nothing is freed (a record the application keeps itself). */
    kox_errcode (*destroy)(kox_protocol *p);
    /** Slot of kox_get_io_id(), called on the lowest object of a chain only:
     * *kind a static name, `id` (the caller's frame) written from its start
     * with a NUL-terminated text. Empty: KOX_ERR_NOT_IMPLEMENTED (no device). */
    kox_errcode (*get_id)(kox_protocol *p, const char **kind, kox_frame *id);
    uint8_t opened; /**< written only by the dispatching operations */
    /** The frame to send next, going down: written by the layer above,
     * emptied by kox_send_frame(). */
    kox_frame send_frm;
    /** The frame received last, going up: written by the receive slots, read
     * (copied out) by the layer above; it stays until the next receive. */
    kox_frame recv_frm;
    /** ms the most recent receive took. The dispatchers mark it unset before
     * a receive slot runs: a slot that waits itself sets it (on a timeout
     * too); one that hands on to `base` may leave it, and `base`'s value is
     * taken. */
    uint32_t recv_time;
    kox_mempool *mempool;      /**< blocks that live as long as the object */
    const char *friendly_name; /**< in mempool, or NULL */
};

/** New standard stack (see above), or NULL when memory is exhausted. */
KOX_API kox_protocol *kox_create(void);
/** New composite holding one placeholder at layer 1, or NULL. */
KOX_API kox_protocol *kox_create_composite(void);
/** New pass-through object with protocol id 128 + n; NULL for n > 127. */
KOX_API kox_protocol *kox_create_custom(unsigned n);

/** Adds a closed placeholder at a new position directly below p.
 * KOX_ERR_EXISTING_LAYER when the position exists (placeholders count). */
KOX_API kox_errcode kox_add_layer(kox_protocol *p, int layer_id);
/** Puts `layer` at a position of composite p, replacing (and destroying) the
 * occupant; opens it first when p is opened. On failure the layer stays the
 * caller's and the stack is unchanged. KOX_ERR_EXISTING_LAYER when `layer` is
 * already in p's chain (or p in its chain); it then stays where it is. */
KOX_API kox_errcode kox_set_layer(kox_protocol *p, int layer_id, kox_protocol *layer);
/** kox_set_layer at layer 1; takes ownership of `layer` even on failure,
 * except for KOX_ERR_EXISTING_LAYER (the layer is left where it is). */
KOX_API kox_errcode kox_set_io(kox_protocol *p, kox_protocol *layer);
/** kox_set_layer at layer 4; ownership as for kox_set_io. */
KOX_API kox_errcode kox_set_crypto(kox_protocol *p, kox_protocol *layer);
/** Removes a layer, leaving a placeholder. Returns it closed, with NULL base,
 * owned by the caller (free with kox_destroy), or NULL. */
KOX_API kox_protocol *kox_detach_layer(kox_protocol *p, int layer_id);
/** The layer at a position; NULL when absent or a placeholder. Not owned. */
KOX_API kox_protocol *kox_get_layer(kox_protocol *p, int layer_id);
/** Replaces the monitors: mode 1 = layer 5, mode 2 = layer 6, other = none.
 * KOX_OK once the old ones are removed, even when the new one could not be
 * placed; an old one that cannot be removed gives its close failure or
 * KOX_ERR_OUT_OF_MEMORY. */
KOX_API kox_errcode kox_set_monitor(kox_protocol *p, int mode);
/** Removes both monitors; results as kox_set_monitor. */
KOX_API kox_errcode kox_suppress_monitoring(kox_protocol *p);

/** Opens p and the layers below it that are not opened yet, bottom first.
 * KOX_OK also when p was opened already; KOX_ERR_INVALID_API_CALL for a
 * NULL p; otherwise the first failure, and p stays closed. */
KOX_API kox_errcode kox_open(kox_protocol *p);
/** Closes p; p is closed afterwards even when the result is a failure. */
KOX_API kox_errcode kox_close(kox_protocol *p);
/** Closes (if opened) and frees p; a composite frees its whole chain. When
 * closing fails nothing is freed and the failure is returned. */
KOX_API kox_errcode kox_destroy(kox_protocol *p);
/** Sends p->send_frm and empties it whatever the send slot answers.
 * KOX_ERR_CLOSED when p is not opened, KOX_ERR_NOT_IMPLEMENTED without a
 * send slot, KOX_ERR_OUT_OF_MEMORY when send_frm is in the error state;
 * in these three cases nothing is sent and send_frm is left as it is. */
KOX_API kox_errcode kox_send_frame(kox_protocol *p);
/** Receives one frame into p->recv_frm, waiting at most `timeout` ms;
 * p->recv_time receives the time it took. KOX_ERR_CLOSED when p is not
 * opened, KOX_ERR_NOT_IMPLEMENTED when p cannot receive. */
KOX_API kox_errcode kox_recv_any_frame(kox_protocol *p, uint32_t timeout);
/** Receives into p->recv_frm until `checker` accepts; NULL checker behaves
 * as kox_recv_any_frame. KOX_ERR_PAYLOAD_FORMAT when it is refused. */
KOX_API kox_errcode kox_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                                   void *context);
/** Receives exactly `len` bytes: kox_recv_frame with a checker that asks for
 * `len` bytes and refuses more. */
KOX_API kox_errcode kox_recv_fix_frame(kox_protocol *p, uint32_t timeout, uint32_t len);
/** Discards pending input at the first layer down the chain that can. */
KOX_API kox_errcode kox_flush(kox_protocol *p);
/** Describes the device of the lowest object: *kind a static name, `id` (the
 * caller's frame, started afresh) a NUL-terminated identifier.
 * KOX_ERR_NOT_IMPLEMENTED when the lowest object has no device. */
KOX_API kox_errcode kox_get_io_id(kox_protocol *p, const char **kind, kox_frame *id);
/** Sets *name to the first non-NULL friendly name from p downwards, or NULL;
 * the text is owned by its object. KOX_OK unless an argument is NULL. */
KOX_API kox_errcode kox_get_friendly_name(kox_protocol *p, const char **name);
/** Frees the frames, the pool and the record; for use in destroy slots. */
KOX_API void kox_protocol_free(kox_protocol *p);

KOX_END_DECLS

#endif
