// Pass-through slots, and the two object kinds made only of them: the
// placeholder that fills empty positions and the application's custom layer.
#include "core/protocol.h"

#include "core/bytes.h"

#include <atomic>

namespace kox {

bool copy_frame(const kox_frame *from, kox_frame *to) {
    if (from != to && from->data && !kox_frame_write_err(from)) {
        // The common case in one step: a whole frame into another.
        kox_frame_write_start(to);
        uint8_t *out = kox_frame_write_buf(to, from->len);
        if (out) copy_bytes(out, from->data, from->len);
        return out != nullptr;
    }
    kox_frame_reader reader;
    kox_frame_reader_start(&reader, from);
    kox_frame_read_frm_rest(&reader, to);
    return !kox_frame_write_err(to);
}

namespace {

// The query of the one layer type that registered (monitor/), or null.
// Written when such a layer is made, read by every walk: an atomic, since
// stacks of other threads may be walked meanwhile; the query itself is a
// constant.
std::atomic<const PassingQuery *> g_passing_query{nullptr};

// Whether `q`, an opened object with a base whose slot is its own, only
// hands frames on for now by the registered query.
[[gnu::always_inline]] inline bool passes_on_for_now(const kox_protocol *q) {
    const PassingQuery *query = g_passing_query.load(std::memory_order_relaxed);
    return query && q->destroy == query->destroy && query->passes_on(q);
}

// An object in the chain whose slot `Slot` would only hand the call on:
// opened, with a base, its slot the pass-through one, and either a
// placeholder or an internal layer that only passes frames on (for good,
// a monitor that logs nothing, or for now, by the registered query). Going
// past it changes nothing anybody relies on (placeholders are never handed
// out while in a chain; such a layer does not read its frames) and saves a
// copy of the frame in each direction. Custom objects and composites are
// never passed: their frames belong to the application. `Slot` and its
// pass-through function `Pass` are constants, so that each object passed
// costs a few compares; it is inlined into the walks, which run twice per
// command.
template <auto Slot, auto Pass>
[[gnu::always_inline]] inline bool passes_on(const kox_protocol *q) {
    if (!q->opened || !q->base) return false;
    if (q->*Slot == Pass) return q->protocol_id < KOX_PROTOCOL_CUSTOM && !is_composite(q);
    return passes_on_for_now(q);
}

// The first object below `p` that does more than hand the call on; inlined
// into each walk, whose body it is.
template <auto Slot, auto Pass>
[[gnu::always_inline]] inline kox_protocol *next_real(kox_protocol *p) {
    kox_protocol *q = p->base;
    while (passes_on<Slot, Pass>(q)) q = q->base;
    return q;
}

// The object that does the work of the slot for `p`: p itself, unless p
// only hands the call on (an opened composite with the pass-through slot,
// or an object passes_on() goes past); then the first object below it that
// does more.
template <auto Slot, auto Pass>
kox_protocol *working_object(kox_protocol *p) {
    bool hands_on =
        p->*Slot == Pass && p->opened && p->base && (is_composite(p) || passes_on<Slot, Pass>(p));
    return hands_on ? next_real<Slot, Pass>(p) : p;
}

constexpr auto kSend = &kox_protocol::send_frame;
constexpr auto kRecvAny = &kox_protocol::recv_any_frame;
constexpr auto kRecv = &kox_protocol::recv_frame;

// Takes the frame the receive left in `from` (the base, or the object below
// the objects passed). The objects passed and `p` inherit its recv_time,
// as they would have from their bases.
kox_errcode pass_up(kox_protocol *p, kox_protocol *from, kox_errcode result) {
    if (from != p->base) inherit_recv_time(p, from);
    return copy_frame(&from->recv_frm, &p->recv_frm) ? result : KOX_ERR_OUT_OF_MEMORY;
}

void install_pass_through(kox_protocol *p) {
    p->send_frame = pass_send_frame;
    p->recv_any_frame = pass_recv_any_frame;
    p->recv_frame = pass_recv_frame;
}

} // namespace

void register_passing_query(const PassingQuery *query) {
    g_passing_query.store(query, std::memory_order_relaxed);
}

kox_protocol *sending_object(kox_protocol *p) {
    return working_object<kSend, &pass_send_frame>(p);
}

kox_protocol *receiving_object(kox_protocol *p) {
    return working_object<kRecvAny, &pass_recv_any_frame>(p);
}

void inherit_recv_time(kox_protocol *p, const kox_protocol *from) {
    for (kox_protocol *q = p; q != from; q = q->base) q->recv_time = from->recv_time;
}

kox_errcode pass_send_frame(kox_protocol *p) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    kox_protocol *to = next_real<kSend, &pass_send_frame>(p);
    if (!copy_frame(&p->send_frm, &to->send_frm)) return KOX_ERR_OUT_OF_MEMORY;
    return kox_send_frame(to);
}

kox_errcode pass_recv_any_frame(kox_protocol *p, uint32_t timeout) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    kox_protocol *from = next_real<kRecvAny, &pass_recv_any_frame>(p);
    return pass_up(p, from, kox_recv_any_frame(from, timeout));
}

kox_errcode pass_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                            void *context) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    // Without a checker the dispatch is a plain receive.
    kox_protocol *from = checker ? next_real<kRecv, &pass_recv_frame>(p)
                                 : next_real<kRecvAny, &pass_recv_any_frame>(p);
    return pass_up(p, from, kox_recv_frame(from, timeout, checker, context));
}

kox_errcode pass_flush(kox_protocol *p) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    return kox_flush(p->base);
}

kox_protocol *placeholder_new(int layer_id) {
    auto *placeholder = layer_new<BareLayer>(KOX_PROTOCOL_PLACEHOLDER);
    if (!placeholder) return nullptr;
    kox_protocol *p = &placeholder->proto;
    install_pass_through(p);
    p->flush = pass_flush;
    p->layer_id = layer_id;
    return p;
}

bool is_placeholder(const kox_protocol *p) {
    return p->protocol_id == KOX_PROTOCOL_PLACEHOLDER;
}
bool is_composite(const kox_protocol *p) {
    return p->protocol_id == KOX_PROTOCOL_COMPOSITE;
}

} // namespace kox

KOX_API kox_protocol *kox_create_custom(unsigned n) {
    if (n > 127) return nullptr;
    auto *custom = kox::layer_new<kox::BareLayer>(KOX_PROTOCOL_CUSTOM + n);
    if (!custom) return nullptr;
    kox::install_pass_through(&custom->proto);
    return &custom->proto;
}
