// What every transport says about itself, in one record: its kind name and
// where it keeps the operating system's reason for its last failed opening.
// Each transport describes itself in its internal header; the list in
// transport.cpp is where it registers, and kox_get_io_error() and the
// type-specific settings find a stack's transport through it.
#pragma once

#include "core/protocol.h"
#include "io/io_error.h"

#include <span>

namespace kox::io {

struct TransportKind {
    const char *name; // the kind kox_get_io_id() gives ("RS232")
    // The destroy slot its records carry: how they are told (layer_if), never
    // by the protocol id, which an application's record may carry too.
    kox_errcode (*destroy)(kox_protocol *p);
    const OsError *(*os_error)(const kox_protocol *p); // why its last opening failed
};

template <typename T>
const OsError *os_error_in(const kox_protocol *p) {
    return &layer_of<T>(p)->os_error;
}

// The description of transport record `T` (made with layer_new<T>, its
// reason in member `os_error`; `Destroy` as for layer_if). Written in the
// transport's header from templates only, so that asking the list links
// no transport's code into a program that does not use it.
template <typename T, auto Destroy = &destroy_layer<T>>
constexpr TransportKind describe_transport(const char *name) {
    return {name, Destroy, &os_error_in<T>};
}

// Every transport of the library.
std::span<const TransportKind *const> transports();

// Where a stack's transport is: `p` itself, or for a composite the object at
// its layer 1 (null when that is a placeholder); null for null.
kox_protocol *io_object(kox_protocol *p);

// A transport object and its description.
struct Transport {
    kox_protocol *object;
    const TransportKind *kind;
};

// The transport of `p` (io_object()) when it is one of the list's; {} for
// anything else: a placeholder, an application's layer with a transport's id.
Transport transport_of_stack(kox_protocol *p);

// The record `T` of the transport of `p`, or nullptr when it is not a `T`.
template <typename T, auto Destroy = &destroy_layer<T>>
T *transport_record(kox_protocol *p) {
    return layer_if<T, Destroy>(io_object(p));
}

} // namespace kox::io
