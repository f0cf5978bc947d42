/* Builds a standard stack over an in-process loopback transport, sends one
 * frame down and receives it back up. */
#include <stdio.h>
#include <string.h>

#include "kox_lib.h"

/* Loopback transport: whatever is sent is received next. */
static kox_errcode loop_send(kox_protocol *p) {
    kox_frame_reader r;
    kox_frame_reader_start(&r, &p->send_frm);
    kox_frame_read_frm_rest(&r, &p->recv_frm);
    return kox_frame_write_err(&p->recv_frm) ? KOX_ERR_OUT_OF_MEMORY : KOX_OK;
}

static kox_errcode loop_recv(kox_protocol *p, uint32_t timeout) {
    (void)timeout;
    p->recv_time = 0;
    return p->recv_frm.len ? KOX_OK : KOX_ERR_TIMEOUT;
}

int main(void) {
    kox_protocol *stack = kox_create_composite();
    kox_protocol *io = kox_create_custom(0);
    if (!stack || !io) return 1;
    io->send_frame = loop_send;
    io->recv_any_frame = loop_recv;
    io->recv_frame = NULL;
    kox_errcode rc = kox_set_io(stack, io);
    if (rc == KOX_OK) rc = kox_open(stack);
    if (rc == KOX_OK) {
        kox_frame_write_int16(&stack->send_frm, 0x0004);
        rc = kox_send_frame(stack);
    }
    if (rc == KOX_OK) rc = kox_recv_any_frame(stack, 100);
    printf("kox_lib %s: round trip status 0x%08X, %u bytes back\n", kox_get_version(),
           (unsigned)rc, (unsigned)stack->recv_frm.len);
    kox_destroy(stack);
    return rc == KOX_OK ? 0 : 1;
}
