// Pass-through slots, and the two object kinds made only of them: the
// placeholder that fills empty positions and the application's custom layer.
#include "core/protocol.h"

namespace kox {

bool copy_frame(const kox_frame *from, kox_frame *to) {
    kox_frame_reader reader;
    kox_frame_reader_start(&reader, from);
    kox_frame_read_frm_rest(&reader, to);
    return !kox_frame_write_err(to);
}

namespace {

kox_errcode pass_up(kox_protocol *p, kox_errcode base_result) {
    return copy_frame(&p->base->recv_frm, &p->recv_frm) ? base_result : KOX_ERR_OUT_OF_MEMORY;
}

void install_pass_through(kox_protocol *p) {
    p->send_frame = pass_send_frame;
    p->recv_any_frame = pass_recv_any_frame;
    p->recv_frame = pass_recv_frame;
    p->destroy = free_destroy;
}

} // namespace

kox_errcode pass_send_frame(kox_protocol *p) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    if (!copy_frame(&p->send_frm, &p->base->send_frm)) return KOX_ERR_OUT_OF_MEMORY;
    return kox_send_frame(p->base);
}

kox_errcode pass_recv_any_frame(kox_protocol *p, uint32_t timeout) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    return pass_up(p, kox_recv_any_frame(p->base, timeout));
}

kox_errcode pass_recv_frame(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                            void *context) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    return pass_up(p, kox_recv_frame(p->base, timeout, checker, context));
}

kox_errcode pass_flush(kox_protocol *p) {
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    return kox_flush(p->base);
}

kox_errcode free_destroy(kox_protocol *p) {
    kox_protocol_free(p);
    return KOX_OK;
}

kox_protocol *placeholder_new(int layer_id) {
    kox_protocol *p = protocol_new(sizeof(kox_protocol), KOX_PROTOCOL_PLACEHOLDER);
    if (!p) return nullptr;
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
    kox_protocol *p = kox::protocol_new(sizeof(kox_protocol), KOX_PROTOCOL_CUSTOM + n);
    if (p) kox::install_pass_through(p);
    return p;
}
