// The list of transports and the look-up of a stack's transport in it.
#include "io/transport.h"

#include "io/rs232.h"
#include "io/usb_hid.h"

#include <array>
#include <string_view>

namespace kox::io {
namespace {

// A new transport adds its description (from its internal header) here.
constexpr std::array<const TransportKind *, 2> kTransports{&rs232::kTransport, &usb::kTransport};

// The names at least are distinct and present; the destroy slots, template
// instances, are not constants every build can compare (the look-up test
// finds each transport under its own name).
constexpr bool named_apart(const std::array<const TransportKind *, kTransports.size()> &list) {
    for (size_t i = 0; i < list.size(); ++i) {
        if (!list[i]->name || !*list[i]->name) return false;
        for (size_t j = 0; j < i; ++j)
            if (std::string_view(list[i]->name) == list[j]->name) return false;
    }
    return true;
}
static_assert(named_apart(kTransports), "each transport is described under a name of its own");

} // namespace

std::span<const TransportKind *const> transports() {
    return kTransports;
}

kox_protocol *io_object(kox_protocol *p) {
    if (!p || !is_composite(p)) return p;
    return kox_get_layer(p, KOX_LAYER_IO);
}

Transport transport_of_stack(kox_protocol *p) {
    kox_protocol *object = io_object(p);
    if (!object) return {};
    for (const TransportKind *kind : kTransports)
        if (object->destroy == kind->destroy) return {object, kind};
    return {};
}

} // namespace kox::io
