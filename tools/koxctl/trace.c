/* koxctl --trace: a layer of the tool's own, directly above the reader
 * protocol layer, that prints every command frame going down and every
 * answer coming up on stderr, decoded, with a timestamp. It hands the frames
 * on unchanged; the library itself prints nothing. */
#define _POSIX_C_SOURCE 200809L

#include "koxctl.h"

#include <string.h>
#include <time.h>

#include "kox_catalog.h"
#include "kox_cmd.h"

/* Position of the tracing layer in the stack: any id the library leaves free. */
enum { trace_layer_id = 100, trace_custom_kind = 19 };

/* The pass-through slots of a custom layer, which the tracing slots wrap
 * (the same for every custom layer, so one copy serves all). */
static kox_errcode (*pass_send)(kox_protocol *p);
static kox_errcode (*pass_recv_any)(kox_protocol *p, uint32_t timeout);
static kox_errcode (*pass_recv)(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                                void *context);
/* The command of the most recent frame sent, to name the answers. */
static uint16_t last_code;

void koxctl_print_time(FILE *out, bool with_date) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    if (with_date)
        fprintf(out, "%04d-%02d-%02dT", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    fprintf(out, "%02d:%02d:%02d.%03ld", local.tm_hour, local.tm_min, local.tm_sec,
            now.tv_nsec / 1000000);
}

static void print_timestamp(void) {
    koxctl_print_time(stderr, false);
    fputc(' ', stderr);
}

static void print_command_name(uint16_t code) {
    const char *name = kox_map_cmdcode(code);
    if (name)
        fprintf(stderr, "%s (0x%04X)", name, code);
    else
        fprintf(stderr, "command 0x%04X", code);
}

static void print_hex(const uint8_t *data, uint32_t len) {
    fprintf(stderr, "%u byte%s", (unsigned)len, len == 1 ? "" : "s");
    if (len > 0) fputc(':', stderr);
    for (uint32_t i = 0; i < len; ++i) fprintf(stderr, " %02X", data[i]);
    fputc('\n', stderr);
}

static const char *mode_name(uint8_t mode) {
    static const char *const names[] = {"normal", "continuous", "repeat", "break"};
    return mode < sizeof names / sizeof names[0] ? names[mode] : "unknown";
}

static void trace_sent(const kox_frame *frame) {
    print_timestamp();
    if (!frame->data || frame->len < KOX_CMD_FRAME_HEADER_LEN) {
        fprintf(stderr, "> frame of ");
        print_hex(frame->data, frame->data ? frame->len : 0);
        return;
    }
    const uint8_t *f = frame->data;
    last_code = (uint16_t)(f[1] << 8 | f[2]);
    uint32_t timeout = (uint32_t)f[3] << 24 | (uint32_t)f[4] << 16 | (uint32_t)f[5] << 8 | f[6];
    fprintf(stderr, "> ");
    print_command_name(last_code);
    fprintf(stderr, " mode %s, timeout ", mode_name(f[0]));
    if (timeout == KOX_TIMEOUT_INFINITE)
        fprintf(stderr, "none");
    else
        fprintf(stderr, "%u ms", (unsigned)timeout);
    fprintf(stderr, ", params ");
    print_hex(f + KOX_CMD_FRAME_HEADER_LEN, frame->len - KOX_CMD_FRAME_HEADER_LEN);
}

static uint64_t milliseconds_now(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
}

/* Prints an answer; `waited` is how long the receive took, as measured here
 * (transports differ in what they record). */
static void trace_received(const kox_protocol *p, kox_errcode rc, uint64_t waited) {
    print_timestamp();
    fprintf(stderr, "< ");
    print_command_name(last_code);
    fprintf(stderr, ": ");
    koxctl_print_status_name(stderr, rc);
    fprintf(stderr, " after %llu ms, payload ", (unsigned long long)waited);
    print_hex(p->recv_frm.data, p->recv_frm.data ? p->recv_frm.len : 0);
}

static kox_errcode trace_send(kox_protocol *p) {
    trace_sent(&p->send_frm);
    kox_errcode rc = pass_send(p);
    if (rc != KOX_OK) {
        print_timestamp();
        fprintf(stderr, "! sending failed: ");
        koxctl_print_status_name(stderr, rc);
        fputc('\n', stderr);
    }
    return rc;
}

static kox_errcode trace_recv_any(kox_protocol *p, uint32_t timeout) {
    uint64_t start = milliseconds_now();
    kox_errcode rc = pass_recv_any(p, timeout);
    trace_received(p, rc, milliseconds_now() - start);
    return rc;
}

static kox_errcode trace_recv(kox_protocol *p, uint32_t timeout, kox_frame_checker checker,
                              void *context) {
    uint64_t start = milliseconds_now();
    kox_errcode rc = pass_recv(p, timeout, checker, context);
    trace_received(p, rc, milliseconds_now() - start);
    return rc;
}

kox_errcode koxctl_add_trace(kox_protocol *stack) {
    if (!koxctl_options.trace) return KOX_OK;
    kox_protocol *above = stack;
    while (above->base && above->base->layer_id != KOX_LAYER_KOX) above = above->base;
    if (!above->base) return KOX_ERR_INVALID_API_CALL;
    kox_protocol *layer = kox_create_custom(trace_custom_kind);
    if (!layer) return KOX_ERR_OUT_OF_MEMORY;
    pass_send = layer->send_frame;
    pass_recv_any = layer->recv_any_frame;
    pass_recv = layer->recv_frame;
    layer->send_frame = trace_send;
    layer->recv_any_frame = trace_recv_any;
    layer->recv_frame = trace_recv;
    kox_errcode rc = kox_add_layer(above, trace_layer_id);
    if (rc == KOX_OK) rc = kox_set_layer(stack, trace_layer_id, layer);
    if (rc != KOX_OK) kox_destroy(layer);
    return rc;
}
