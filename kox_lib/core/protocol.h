// Internal helpers shared by every layer type.
#pragma once

#include "core/alloc.h"
#include "kox_protocol.h"

#include <cstddef>
#include <initializer_list>
#include <new>
#include <type_traits>

namespace kox {

// Frames initialised, protocol_id set: the common part of a fresh record
// whose other fields are already zero.
void init_protocol(kox_protocol *p, uint32_t protocol_id);
// Releases the frames and the pool of `p`, not the record itself.
void release_protocol(kox_protocol *p);
// Frees a layer record of `size` bytes whose destructor has run; `wipe`
// overwrites it first (records that held secrets).
void free_layer_record(void *record, size_t size, bool wipe);

template <typename T>
kox_errcode destroy_layer(kox_protocol *p);

// Constructs a layer record `T` (first member `kox_protocol proto`) in memory
// from mem_alloc: value-initialised, so fields without an initialiser are
// zero; frames initialised, protocol_id set, destroy slot destroy_layer<T>.
// nullptr when memory is exhausted; nothing throws.
template <typename T>
T *layer_new(uint32_t protocol_id) {
    static_assert(std::is_standard_layout_v<T> && offsetof(T, proto) == 0,
                  "a layer record starts with its kox_protocol");
    void *memory = mem_calloc(sizeof(T));
    if (!memory) return nullptr;
    T *layer = new (memory) T();
    init_protocol(&layer->proto, protocol_id);
    layer->proto.destroy = destroy_layer<T>;
    return layer;
}

// The record of objects that are the common record alone: placeholders,
// custom objects and composites.
struct BareLayer {
    kox_protocol proto;
};

// The layer record `T` of a protocol object created with layer_new<T>.
template <typename T>
T *layer_of(kox_protocol *p) {
    return reinterpret_cast<T *>(p);
}
template <typename T>
const T *layer_of(const kox_protocol *p) {
    return reinterpret_cast<const T *>(p);
}

// The layer record `T` of `p`, or nullptr when `p` is not such a layer: the
// one check of a layer's type. It asks the destroy slot, which only the file
// that makes a T installs (`Destroy`: destroy_layer<T>, or the layer's own
// slot), never the protocol id, which an application's record may carry too.
template <typename T, auto Destroy = &destroy_layer<T>>
T *layer_if(const kox_protocol *p) {
    if (!p || p->destroy != Destroy) return nullptr;
    return reinterpret_cast<T *>(const_cast<kox_protocol *>(p));
}

namespace detail {
template <typename T>
void end_layer(kox_protocol *p, bool wipe) {
    T *layer = layer_of<T>(p);
    release_protocol(p);
    layer->~T();
    free_layer_record(layer, sizeof(T), wipe);
}
} // namespace detail

// Destroy slot of a layer made with layer_new<T>: releases the common parts,
// runs ~T (owned members release themselves) and frees the record. A layer
// with a destroy slot of its own releases its other resources, then calls it.
template <typename T>
kox_errcode destroy_layer(kox_protocol *p) {
    detail::end_layer<T>(p, false);
    return KOX_OK;
}

// destroy_layer<T> for records that hold secrets: the freed record is wiped.
template <typename T>
kox_errcode destroy_wiped_layer(kox_protocol *p) {
    detail::end_layer<T>(p, true);
    return KOX_OK;
}

// Opens q and everything below it that is not opened yet, bottom first.
kox_errcode open_chain(kox_protocol *q);
// Closes q and, unless its close slot does it, the opened chain below.
kox_errcode close_chain(kox_protocol *q);

// Replaces the content of `to` by all of `from`; false when memory ran out.
bool copy_frame(const kox_frame *from, kox_frame *to);

// Pass-through slots: hand the call to the base and copy frames across.
// They go straight past objects that would only hand the call on as well:
// opened placeholders, and internal layers that pass frames on for now by
// having these very slots (a monitor that logs nothing); the frames of the
// objects passed are not written.
kox_errcode pass_send_frame(kox_protocol *p);
kox_errcode pass_recv_any_frame(kox_protocol *p, uint32_t timeout);
kox_errcode pass_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                            void *context);
kox_errcode pass_flush(kox_protocol *p);
// A layer type whose objects may, for a while, only hand frames on although
// their slots are their own (a monitor that has no log file and will not
// look for one yet). The area that makes them registers this query with
// register_passing_query() when it makes one; the pass-through walks then go
// past such an object, opened and with a base, while `passes_on` answers
// true, as past one that logs nothing. `destroy` is the type's destroy slot:
// only objects carrying it are asked (never by protocol id, which an
// application's record may carry too). `passes_on` only reads: it must give
// what the object's own send and receive slots would decide, and is asked
// once per object and walk.
struct PassingQuery {
    kox_errcode (*destroy)(kox_protocol *p);
    bool (*passes_on)(const kox_protocol *p);
};
// Installs `query` (a constant that lives as long as the program) for the
// walks; one layer type can register, and registering again is harmless.
void register_passing_query(const PassingQuery *query);
// The object that really sends for a send on `p`, or receives for a
// receive on it: p itself, unless p only hands the call on (an opened
// composite, or an object the pass-through slots go past); then the first
// object below that does more. The objects in between are opened and only
// hand on: writing into the frames of the object returned and calling its
// slot does what the send or receive on p would do, except that the
// objects in between keep no copy of the frames.
kox_protocol *sending_object(kox_protocol *p);
kox_protocol *receiving_object(kox_protocol *p);
// Gives `p` and every object between it and `from` (below p, or p itself)
// the recv_time of `from`, as a receive through them would.
void inherit_recv_time(kox_protocol *p, const kox_protocol *from);

// A closed placeholder at `layer_id`, or nullptr.
kox_protocol *placeholder_new(int layer_id);
bool is_placeholder(const kox_protocol *p);
bool is_composite(const kox_protocol *p);

// Empties the positions `layer_ids` of composite `p` (destroying what they
// held); KOX_ERR_INVALID_API_CALL for anything but a composite.
kox_errcode remove_layers(kox_protocol *p, std::initializer_list<int> layer_ids);
// Places a fresh layer at position `layer_id` of `p`, or destroys it when
// that fails; nothing for a null layer.
void place_or_destroy(kox_protocol *p, int layer_id, kox_protocol *layer);

} // namespace kox
