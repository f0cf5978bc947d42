// Internal helpers shared by every layer type.
#pragma once

#include "kox_protocol.h"

#include <cstddef>

namespace kox {

// A zero-filled object of `size` bytes (a record that starts with a
// kox_protocol), frames initialised and protocol_id set; nullptr when memory
// is exhausted.
kox_protocol *protocol_new(size_t size, uint32_t protocol_id);

// Allocates a layer record `T` whose first member is `kox_protocol proto`.
template <typename T>
T *layer_new(uint32_t protocol_id) {
    static_assert(offsetof(T, proto) == 0, "a layer record starts with its kox_protocol");
    return reinterpret_cast<T *>(protocol_new(sizeof(T), protocol_id));
}

// The layer record `T` of a protocol object created with layer_new<T>.
template <typename T>
T *layer_of(kox_protocol *p) {
    return reinterpret_cast<T *>(p);
}

// Opens q and everything below it that is not opened yet, bottom first.
kox_errcode open_chain(kox_protocol *q);
// Closes q and, unless its close slot does it, the opened chain below.
kox_errcode close_chain(kox_protocol *q);

// Replaces the content of `to` by all of `from`; false when memory ran out.
bool copy_frame(const kox_frame *from, kox_frame *to);

// Pass-through slots: hand the call to the base and copy frames across.
kox_errcode pass_send_frame(kox_protocol *p);
kox_errcode pass_recv_any_frame(kox_protocol *p, uint32_t timeout);
kox_errcode pass_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                            void *context);
kox_errcode pass_flush(kox_protocol *p);
// destroy slot of objects without resources of their own.
kox_errcode free_destroy(kox_protocol *p);

// A closed placeholder at `layer_id`, or nullptr.
kox_protocol *placeholder_new(int layer_id);
bool is_placeholder(const kox_protocol *p);
bool is_composite(const kox_protocol *p);

// p itself when its protocol id matches; for a composite, the occupant of
// `layer_id` unless that is a placeholder; otherwise nullptr.
kox_protocol *find_protocol(kox_protocol *p, uint32_t protocol_id, int layer_id);

} // namespace kox
