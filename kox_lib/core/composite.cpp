// The composite: heads a chain and gives its layers numbered positions that
// can be filled, exchanged and emptied, also while the stack is opened.
#include "core/protocol.h"


#include <initializer_list>

namespace kox {
namespace {

struct Position {
    kox_protocol *predecessor = nullptr;
    kox_protocol *occupant = nullptr;
};

// Walks down from the composite; a nested composite ends the search.
bool find_position(kox_protocol *p, int layer_id, Position *pos) {
    for (kox_protocol *cur = p; cur->base; cur = cur->base) {
        kox_protocol *next = cur->base;
        if (next->layer_id == layer_id) {
            *pos = {cur, next};
            return true;
        }
        if (is_composite(next)) return false;
    }
    return false;
}

kox_errcode composite_open(kox_protocol *p) {
    if (!p->base) return KOX_ERR_INVALID_API_CALL;
    Position io;
    if (!find_position(p, KOX_LAYER_IO, &io) || is_placeholder(io.occupant))
        return KOX_ERR_INVALID_API_CALL;
    return open_chain(p->base);
}

kox_errcode composite_destroy(kox_protocol *p) {
    kox_protocol *next = p->base;
    destroy_layer<BareLayer>(p); // the record only: its chain was taken from `base`
    kox_errcode first_failure = KOX_OK;
    while (next) {
        kox_protocol *layer = next;
        bool nested = is_composite(layer);
        next = nested ? nullptr : layer->base;
        kox_errcode rc = kox_destroy(layer);
        if (first_failure == KOX_OK) first_failure = rc;
    }
    return first_failure;
}

// The occupant of `layer_id` in the composite's own chain; nullptr when the
// position is missing or holds a placeholder.
kox_protocol *occupant_of(kox_protocol *p, int layer_id) {
    Position pos;
    if (!find_position(p, layer_id, &pos) || is_placeholder(pos.occupant)) return nullptr;
    return pos.occupant;
}

// True when `b` is `a` or lies anywhere below it, nested stacks included.
bool reaches(const kox_protocol *a, const kox_protocol *b) {
    for (const kox_protocol *q = a; q; q = q->base)
        if (q == b) return true;
    return false;
}

void insert_below(kox_protocol *p, kox_protocol *layer) {
    layer->base = p->base;
    p->base = layer;
}

// Closes `layer` without touching the layers below it.
kox_errcode close_alone(kox_protocol *layer) {
    kox_protocol *below = layer->base;
    layer->base = nullptr;
    kox_errcode rc = kox_close(layer);
    layer->base = below;
    return rc;
}

// Takes an occupant out of the chain and destroys it. A layer-1 occupant
// keeps its own base (a nested composite keeps its chain).
void discard_occupant(kox_protocol *occupant, int layer_id) {
    if (layer_id != KOX_LAYER_IO) occupant->base = nullptr;
    kox_close(occupant);
    kox_destroy(occupant);
}

// Swaps the occupant of a found position for a placeholder and hands it out
// closed; on failure (no memory, or closing failed) the chain is unchanged.
kox_errcode detach(kox_protocol *p, int layer_id, const Position &pos, kox_protocol **out) {
    kox_protocol *placeholder = placeholder_new(layer_id);
    if (!placeholder) return KOX_ERR_OUT_OF_MEMORY;
    kox_protocol *occupant = pos.occupant;
    kox_errcode rc = layer_id == KOX_LAYER_IO ? kox_close(p) : close_alone(occupant);
    if (rc != KOX_OK) {
        kox_destroy(placeholder);
        return rc;
    }
    pos.predecessor->base = placeholder;
    placeholder->opened = p->opened;
    // A transport keeps its own base: a nested composite keeps its chain.
    if (layer_id != KOX_LAYER_IO) {
        placeholder->base = occupant->base;
        occupant->base = nullptr;
    }
    *out = occupant;
    return KOX_OK;
}

kox_errcode remove_layer(kox_protocol *p, int layer_id) {
    Position pos;
    if (!find_position(p, layer_id, &pos) || is_placeholder(pos.occupant)) return KOX_OK;
    kox_protocol *layer = nullptr;
    kox_errcode rc = detach(p, layer_id, pos, &layer);
    if (rc == KOX_OK) kox_destroy(layer);
    return rc;
}

// A layer refused as part of the same chain is not destroyed: it is still
// in use where it is.
kox_errcode set_owned_layer(kox_protocol *p, int layer_id, kox_protocol *layer) {
    kox_errcode rc = kox_set_layer(p, layer_id, layer);
    if (rc != KOX_OK && rc != KOX_ERR_EXISTING_LAYER && layer) kox_destroy(layer);
    return rc;
}

} // namespace

kox_errcode remove_layers(kox_protocol *p, std::initializer_list<int> layer_ids) {
    if (!p || !is_composite(p)) return KOX_ERR_INVALID_API_CALL;
    for (int layer_id : layer_ids)
        if (kox_errcode rc = remove_layer(p, layer_id); rc != KOX_OK) return rc;
    return KOX_OK;
}

void place_or_destroy(kox_protocol *p, int layer_id, kox_protocol *layer) {
    if (layer && kox_set_layer(p, layer_id, layer) != KOX_OK) kox_destroy(layer);
}

} // namespace kox

using kox::Position;

KOX_API kox_protocol *kox_create_composite(void) {
    auto *composite = kox::layer_new<kox::BareLayer>(KOX_PROTOCOL_COMPOSITE);
    if (!composite) return nullptr;
    kox_protocol *p = &composite->proto;
    kox_protocol *io = kox::placeholder_new(KOX_LAYER_IO);
    if (!io) {
        kox::destroy_layer<kox::BareLayer>(p);
        return nullptr;
    }
    p->open = kox::composite_open;
    p->send_frame = kox::pass_send_frame;
    p->recv_any_frame = kox::pass_recv_any_frame;
    p->recv_frame = kox::pass_recv_frame;
    p->flush = kox::pass_flush;
    p->destroy = kox::composite_destroy;
    p->base = io;
    return p;
}

KOX_API kox_errcode kox_add_layer(kox_protocol *p, int layer_id) {
    if (!p) return KOX_ERR_INVALID_API_CALL;
    Position pos;
    if (kox::find_position(p, layer_id, &pos)) return KOX_ERR_EXISTING_LAYER;
    kox_protocol *placeholder = kox::placeholder_new(layer_id);
    if (!placeholder) return KOX_ERR_OUT_OF_MEMORY;
    kox::insert_below(p, placeholder);
    return KOX_OK;
}

KOX_API kox_errcode kox_set_layer(kox_protocol *p, int layer_id, kox_protocol *layer) {
    if (!p || !layer) return KOX_ERR_INVALID_API_CALL;
    // Placing a layer of this chain again (or a stack above it) would make the chain loop.
    if (kox::reaches(p, layer) || kox::reaches(layer, p)) return KOX_ERR_EXISTING_LAYER;
    if (!kox::is_composite(p) || layer->opened) return KOX_ERR_INVALID_API_CALL;
    Position pos{p, nullptr};
    kox::find_position(p, layer_id, &pos);
    if (layer_id != KOX_LAYER_IO) layer->base = pos.occupant ? pos.occupant->base : p->base;
    if (p->opened) {
        kox_errcode rc = kox_open(layer);
        if (rc != KOX_OK) {
            if (layer_id != KOX_LAYER_IO) layer->base = nullptr;
            return rc;
        }
    }
    if (pos.occupant) kox::discard_occupant(pos.occupant, layer_id);
    pos.predecessor->base = layer;
    layer->layer_id = layer_id;
    return KOX_OK;
}

KOX_API kox_errcode kox_set_io(kox_protocol *p, kox_protocol *layer) {
    return kox::set_owned_layer(p, KOX_LAYER_IO, layer);
}

KOX_API kox_errcode kox_set_crypto(kox_protocol *p, kox_protocol *layer) {
    return kox::set_owned_layer(p, KOX_LAYER_CRYPTO, layer);
}

KOX_API kox_protocol *kox_detach_layer(kox_protocol *p, int layer_id) {
    Position pos;
    if (!p || !p->base || !kox::find_position(p, layer_id, &pos)) return nullptr;
    kox_protocol *occupant = nullptr;
    return kox::detach(p, layer_id, pos, &occupant) == KOX_OK ? occupant : nullptr;
}

KOX_API kox_protocol *kox_get_layer(kox_protocol *p, int layer_id) {
    return p ? kox::occupant_of(p, layer_id) : nullptr;
}
