// The protocol object record and the dispatching operations that call its
// slots, supplying the default behaviour where a slot is empty.
#include "core/protocol.h"

#include "core/alloc.h"
#include "host/secret_bytes.h"

namespace kox {

void init_protocol(kox_protocol *p, uint32_t protocol_id) {
    kox_frame_init(&p->send_frm);
    kox_frame_init(&p->recv_frm);
    p->protocol_id = protocol_id;
}

void release_protocol(kox_protocol *p) {
    kox_frame_deinit(&p->send_frm);
    kox_frame_deinit(&p->recv_frm);
    kox_mempool_free(&p->mempool);
}

void free_layer_record(void *record, size_t size, bool wipe) {
    if (wipe) host::wipe(record, size);
    mem_free(record);
}

kox_errcode open_chain(kox_protocol *q) {
    // An opened q ends the recursion as well as null; the objects below it are then not looked at.
    if (!q || q->opened) return KOX_OK;
    // An open slot has to open the base itself, as the secure channel's does; only an empty slot
    // lets the recursion go down. Of three objects without open slots, the lowest is marked opened
    // first and q last.
    kox_errcode rc = q->open ? q->open(q) : open_chain(q->base);
    // On failure q stays closed, but objects below it that did open stay open. A caller that wants
    // them closed does that itself, as channel_open() does.
    if (rc != KOX_OK) return rc;
    q->opened = 1;
    return KOX_OK;
}

kox_errcode close_chain(kox_protocol *q) {
    if (!q || !q->opened) return KOX_OK;
    kox_errcode rc = KOX_OK;
    if (q->close)
        rc = q->close(q);
    else if (q->base && q->base->opened)
        rc = close_chain(q->base);
    // Cleared even when closing failed, so the close slot does not run twice for one opening, and
    // a repeated kox_destroy() gets past its close step.
    q->opened = 0;
    return rc;
}

} // namespace kox

namespace {

// A slot that leaves recv_time untouched inherits the base's value.
void settle_recv_time(kox_protocol *p) {
    // Both receive dispatchers store KOX_TIMEOUT_INFINITE before they call the slot, as a mark for
    // "not set". If it is still there afterwards, the slot gave no time; an object without a base
    // then reports 0.
    if (p->recv_time == KOX_TIMEOUT_INFINITE) p->recv_time = p->base ? p->base->recv_time : 0;
}

// Answers the number of bytes still missing, 0 for an exact fit, -1 for too many. With want 5, a
// frame of 3 bytes gives 2 and one of 7 gives -1.
int fixed_length_checker(kox_frame *frame, void *context) {
    uint32_t want = *static_cast<const uint32_t *>(context);
    if (frame->len < want) return static_cast<int>(want - frame->len);
    return frame->len == want ? 0 : -1;
}

kox_protocol *lowest(kox_protocol *p) {
    while (p->base) p = p->base;
    return p;
}

} // namespace

KOX_API void kox_protocol_free(kox_protocol *p) {
    if (!p) return;
    kox::release_protocol(p);
    kox::mem_free(p);
}

KOX_API kox_errcode kox_open(kox_protocol *p) {
    if (!p) return KOX_ERR_INVALID_API_CALL;
    return kox::open_chain(p);
}

KOX_API kox_errcode kox_close(kox_protocol *p) {
    if (!p) return KOX_ERR_INVALID_API_CALL;
    return kox::close_chain(p);
}

KOX_API kox_errcode kox_destroy(kox_protocol *p) {
    if (!p) return KOX_ERR_INVALID_API_CALL;
    if (p->opened) {
        kox_errcode rc = kox_close(p);
        if (rc != KOX_OK) return rc;
    }
    return p->destroy ? p->destroy(p) : KOX_OK;
}

KOX_API kox_errcode kox_send_frame(kox_protocol *p) {
    if (!p) return KOX_ERR_INVALID_API_CALL;
    if (!p->opened) return KOX_ERR_CLOSED;
    if (!p->send_frame) return KOX_ERR_NOT_IMPLEMENTED;
    if (kox_frame_write_err(&p->send_frm)) return KOX_ERR_OUT_OF_MEMORY;
    kox_errcode rc = p->send_frame(p);
    // Emptied whether or not the send worked, so a retry has to build the command again.
    kox_frame_write_start(&p->send_frm);
    return rc;
}

KOX_API kox_errcode kox_recv_any_frame(kox_protocol *p, uint32_t timeout) {
    if (!p) return KOX_ERR_INVALID_API_CALL;
    if (!p->opened) return KOX_ERR_CLOSED;
    if (!p->recv_any_frame) return KOX_ERR_NOT_IMPLEMENTED;
    p->recv_time = KOX_TIMEOUT_INFINITE;
    kox_errcode rc = p->recv_any_frame(p, timeout);
    settle_recv_time(p);
    return rc;
}

KOX_API kox_errcode kox_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                                   void *context) {
    if (!checker) return kox_recv_any_frame(p, timeout);
    if (!p) return KOX_ERR_INVALID_API_CALL;
    if (!p->opened) return KOX_ERR_CLOSED;
    if (p->recv_frame) {
        p->recv_time = KOX_TIMEOUT_INFINITE;
        kox_frame_write_start(&p->recv_frm);
        kox_errcode rc = p->recv_frame(p, timeout, checker, context);
        settle_recv_time(p);
        return rc;
    }
    if (!p->recv_any_frame) return KOX_ERR_NOT_IMPLEMENTED;
    kox_errcode rc = kox_recv_any_frame(p, timeout);
    if (rc != KOX_OK) return rc;
    // Without a recv_frame slot the checker is asked once, about the whole frame, and no more
    // bytes are read for it: a positive answer (bytes missing) fails just like a negative one.
    return checker(&p->recv_frm, context) == 0 ? KOX_OK : KOX_ERR_PAYLOAD_FORMAT;
}

KOX_API kox_errcode kox_recv_fix_frame(kox_protocol *p, uint32_t timeout, uint32_t len) {
    // The checker gets the address of this parameter, which is valid only until the call returns;
    // a slot must not keep it.
    return kox_recv_frame(p, timeout, fixed_length_checker, &len);
}

KOX_API kox_errcode kox_flush(kox_protocol *p) {
    if (!p) return KOX_ERR_INVALID_API_CALL;
    // The first object with a flush slot answers for everything below it. A closed object met on
    // the way gives KOX_ERR_CLOSED, and an opened chain without a flush slot succeeds.
    for (kox_protocol *q = p; q; q = q->base) {
        if (!q->opened) return KOX_ERR_CLOSED;
        if (q->flush) return q->flush(q);
    }
    return KOX_OK;
}

KOX_API kox_errcode kox_get_io_id(kox_protocol *p, const char **kind, kox_frame *id) {
    if (!p || !kind || !id) return KOX_ERR_INVALID_API_CALL;
    kox_protocol *bottom = lowest(p);
    if (!bottom->get_id) return KOX_ERR_NOT_IMPLEMENTED;
    return bottom->get_id(bottom, kind, id);
}

// The name nearest to p wins; with no name at all the result is still KOX_OK. The pointer is the
// object's own, not a copy.
KOX_API kox_errcode kox_get_friendly_name(kox_protocol *p, const char **name) {
    if (!p || !name) return KOX_ERR_INVALID_API_CALL;
    *name = nullptr;
    for (kox_protocol *q = p; q; q = q->base) {
        if (q->friendly_name) {
            *name = q->friendly_name;
            break;
        }
    }
    return KOX_OK;
}

// The records are public: their layout is part of the interface. It is
// written in pointer sizes so that it holds on 32-bit and 64-bit targets.
namespace {
constexpr size_t kPointer = sizeof(void *);
constexpr size_t kSlots = 8; // open .. get_id

constexpr size_t pointer_aligned(size_t offset) {
    return (offset + kPointer - 1) / kPointer * kPointer;
}
} // namespace

static_assert(offsetof(kox_frame, len) == kPointer &&
              offsetof(kox_frame, capacity) == kPointer + 4);
static_assert(sizeof(kox_frame) == kPointer + 8);
static_assert(offsetof(kox_protocol, layer_id) == 4 && offsetof(kox_protocol, base) == 8);
static_assert(offsetof(kox_protocol, open) == pointer_aligned(8 + kPointer));
static_assert(offsetof(kox_protocol, opened) == offsetof(kox_protocol, open) + kSlots * kPointer);
static_assert(offsetof(kox_protocol, send_frm) ==
              pointer_aligned(offsetof(kox_protocol, opened) + 1));
static_assert(offsetof(kox_protocol, recv_frm) ==
              offsetof(kox_protocol, send_frm) + sizeof(kox_frame));
static_assert(offsetof(kox_protocol, recv_time) ==
              offsetof(kox_protocol, recv_frm) + sizeof(kox_frame));
static_assert(offsetof(kox_protocol, mempool) ==
              pointer_aligned(offsetof(kox_protocol, recv_time) + 4));
static_assert(offsetof(kox_protocol, friendly_name) == offsetof(kox_protocol, mempool) + kPointer);
static_assert(sizeof(kox_protocol) == offsetof(kox_protocol, friendly_name) + kPointer);
// Traced with 8-byte pointers: open at 16, opened at 16 + 8 * 8 = 80, send_frm at 81 rounded up to
// 88, recv_frm at 104, recv_time at 120, mempool at 124 rounded up to 128, friendly_name at 136,
// end at 144.
static_assert(kPointer != 8 || sizeof(kox_protocol) == 144, "the 64-bit record as released");
