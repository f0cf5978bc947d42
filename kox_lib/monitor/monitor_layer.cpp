// The monitor layer: passes every operation to its base and writes one
// event line per open, close, send and receive into the log file.
#include "host/clock.h"
#include "monitor/log_writer.h"
#include "monitor/monitor.h"
#include "monitor/render.h"

#include "core/alloc.h"
#include "core/protocol.h"
#include "host/paths.h"
#include "kox_host.h"
#include "kox_monitor.h"
#include "protocol/command_frame.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace kox::monitor {
namespace {

constexpr int64_t kTickWrap = int64_t(1) << 32;
constexpr const char *kAutoCloseCaption = "Auto-close on kox_destroy";

const char *mode_name(uint32_t mode) {
    switch (mode) {
    case KOX_MODE_CONTINUOUS:
        return "Continuous";
    case KOX_MODE_REPEAT:
        return "Repeat";
    default:
        return "Invalid";
    }
}

// KOX_LOGS=disabled is read once, when the monitor is made: such a monitor
// only passes frames on, without reading the clock or the command header.
bool logs_nothing(const Monitor *m) {
    return m->log_mode == LogMode::Disabled;
}

void end_annotation(Monitor *m, bool success, const char *text) {
    if (m->annotation_depth == 0 || !ensure_log_file(m, m->now)) return;
    LogBatch &b = m->batch;
    batch_begin_line(b);
    batch_puts(b, "<summary data-tooltip=\"Contains logs until ");
    write_time_of_day(m, m->now);
    batch_puts(b, success ? "\">" : "\" class=\"fail\">");
    write_escaped(b, text ? text : "");
    batch_puts(b, "</summary></details>\n");
    batch_end_line(b);
    line_finished(m, m->now, false);
    --m->annotation_depth;
}

kox_errcode monitor_open(kox_protocol *p) {
    Monitor *m = reinterpret_cast<Monitor *>(p);
    int64_t t = read_clock(m);
    kox_errcode rc = open_chain(p->base);
    // A new connection tries the log file again, whatever failed before.
    forget_failure(m);
    bool enabled = m->log_mode == LogMode::Enabled;
    bool logging = ensure_log_file(m, t, enabled);
    // Without a usable log file the monitor cannot open, whatever the layers below did.
    if (enabled && !logging) return KOX_ERR_OPEN_IO;
    if (logging) {
        char program[KOX_MAX_PATH];
        if (!kox_get_process_name(program)) std::strcpy(program, "?");
        LogBatch &b = m->batch;
        write_line_head(m, "open", t);
        if (rc == KOX_OK) {
            batch_puts(b, "Connection opened by ");
        } else {
            write_status(b, rc);
            batch_puts(b, " Connection open failed by ");
        }
        write_escaped(b, program);
        end_line(m, t);
    }
    m->ref_time = t;
    return rc;
}

kox_errcode monitor_close(kox_protocol *p) {
    Monitor *m = reinterpret_cast<Monitor *>(p);
    int64_t t = read_clock(m);
    kox_errcode rc = close_chain(p->base);
    if (ensure_log_file(m, t)) {
        LogBatch &b = m->batch;
        write_line_head(m, "close", t);
        if (rc == KOX_OK) {
            batch_puts(b, "Connection closed");
        } else {
            write_status(b, rc);
            batch_puts(b, " Connection close failed");
        }
        end_line(m, t);
        close_log_file(m);
    }
    m->ref_time = t;
    return rc;
}

void log_invalid_frame(Monitor *m, int64_t t, kox_errcode rc) {
    LogBatch &b = m->batch;
    kox_frame_reader all;
    kox_frame_reader_start(&all, &m->proto.send_frm);
    write_line_head(m, "send", t);
    batch_puts(b, "Invalid Frame: ");
    write_hex_bytes(b, &all);
    write_status(b, rc);
    end_line(m, t, true);
    const kox_frame &frm = m->proto.send_frm;
    if (frm.len == 0 || frm.data[0] != KOX_MODE_BREAK) m->ref_time = t;
}

void log_command(Monitor *m, int64_t t, kox_errcode rc, uint32_t mode, uint32_t code,
                 uint32_t timeout, kox_frame_reader *params) {
    LogBatch &b = m->batch;
    write_line_head(m, "send", t);
    write_command(b, code);
    if (mode != KOX_MODE_NORMAL) {
        batch_puts(b, "<span class=\"mode\">");
        batch_puts(b, mode_name(mode));
        batch_puts(b, " Mode</span>");
    }
    if (kox_frame_rest(params) > 0) write_payload(b, params);
    write_status(b, rc);
    if (timeout != KOX_TIMEOUT_INFINITE) write_timeout(b, "Cmd Timeout", timeout);
    end_line(m, t, true);
    m->ref_time = t;
}

kox_errcode monitor_send_frame(kox_protocol *p) {
    Monitor *m = reinterpret_cast<Monitor *>(p);
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    if (!copy_frame(&p->send_frm, &p->base->send_frm)) return KOX_ERR_OUT_OF_MEMORY;
    kox_errcode rc = kox_send_frame(p->base);
    if (logs_nothing(m)) return rc;
    int64_t t = read_clock(m); // the end of the lower send
    kox_frame_reader r;
    kox_frame_reader_start(&r, &p->send_frm);
    CommandHeader cmd = read_command_header(&r);
    if (!ensure_log_file(m, t)) return rc;
    if (kox_frame_read_err(&r)) {
        log_invalid_frame(m, t, rc);
    } else if (cmd.mode == KOX_MODE_BREAK) {
        // The delay of the next line still counts from the command broken.
        write_line_head(m, "break", t);
        batch_puts(m->batch, "Break Continuous/Repeat Mode");
        end_line(m, t);
    } else {
        log_command(m, t, rc, cmd.mode, cmd.code, cmd.timeout, &r);
    }
    return rc;
}

kox_errcode monitor_recv_any_frame(kox_protocol *p, uint32_t timeout) {
    Monitor *m = reinterpret_cast<Monitor *>(p);
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    kox_errcode rc = kox_recv_any_frame(p->base, timeout);
    if (!copy_frame(&p->base->recv_frm, &p->recv_frm)) return KOX_ERR_OUT_OF_MEMORY;
    if (logs_nothing(m)) return rc;
    int64_t t = read_clock(m);
    if (!ensure_log_file(m, t)) return rc;
    LogBatch &b = m->batch;
    write_line_head(m, "recv", t);
    if (rc == KOX_OK)
        batch_puts(b, "<span class=\"ok\">OK</span>");
    else
        write_status(b, rc);
    if (p->recv_frm.len > 0) {
        kox_frame_reader payload;
        kox_frame_reader_start(&payload, &p->recv_frm);
        write_payload(b, &payload);
    }
    if (timeout != KOX_TIMEOUT_INFINITE) write_timeout(b, "Poll Timeout", timeout);
    end_line(m, t);
    return rc;
}

kox_errcode monitor_destroy(kox_protocol *p) {
    Monitor *m = reinterpret_cast<Monitor *>(p);
    // Blocks that cannot be written (no log file) are dropped.
    while (m->annotation_depth > 0) {
        uint32_t before = m->annotation_depth;
        end_annotation(m, true, kAutoCloseCaption);
        if (m->annotation_depth == before) break;
    }
    close_log_file(m);
    batch_free(m->batch);
    mem_free(m->log_path);
    kox_frame_deinit(&m->io_id);
    kox_protocol_free(p);
    return KOX_OK;
}

} // namespace

int64_t peek_clock(const Monitor *m) {
    int64_t t = m->clock_offset + host::tick_ms();
    return t < m->now ? t + kTickWrap : t;
}

int64_t read_clock(Monitor *m) {
    int64_t t = m->clock_offset + host::tick_ms();
    if (t < m->now) {
        m->clock_offset += kTickWrap;
        t += kTickWrap;
    }
    m->now = t;
    return t;
}

} // namespace kox::monitor

using kox::monitor::Monitor;

KOX_API kox_protocol *kox_create_monitor(void) {
    kox::monitor::LogMode mode = kox::monitor::read_log_mode();
    Monitor *m = kox::layer_new<Monitor>(KOX_PROTOCOL_MONITOR);
    if (!m) return nullptr;
    m->proto.open = kox::monitor::monitor_open;
    m->proto.close = kox::monitor::monitor_close;
    m->proto.send_frame = kox::monitor::monitor_send_frame;
    m->proto.recv_any_frame = kox::monitor::monitor_recv_any_frame;
    m->proto.destroy = kox::monitor::monitor_destroy;
    m->log_mode = mode;
    m->log_fd = -1;
    m->zone_west = kox::monitor::standard_zone_west();
    kox_frame_init(&m->io_id);
    m->shown_second = -1;
    m->clock_offset = kox::host::wall_ms() - int64_t(kox::host::tick_ms());
    return &m->proto;
}

KOX_API void kox_annotation_start(kox_protocol *stack) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return;
    int64_t t = kox::monitor::read_clock(m);
    if (!kox::monitor::ensure_log_file(m, t)) return;
    // Goes out with the next line: a block without lines shows nothing.
    kox::monitor::LogBatch &b = m->batch;
    kox::monitor::batch_begin_line(b);
    kox::monitor::batch_puts(b, "<details>\n");
    kox::monitor::batch_end_line(b);
    ++m->annotation_depth;
}

KOX_API void kox_annotation_end(kox_protocol *stack, bool success, const char *text) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (m) kox::monitor::end_annotation(m, success, text);
}

KOX_API kox_errcode kox_get_current_log_anchor(kox_protocol *stack, const char **anchor,
                                               kox_mempool *pool) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m || !anchor) return KOX_ERR_INVALID_API_CALL;
    *anchor = nullptr;
    // The anchor's line is in the file before anyone is pointed at it.
    kox::monitor::write_event_lines(m);
    if (m->next_anchor <= 1) return KOX_OK;
    constexpr size_t kAnchorSize = 10; // "#_" and up to seven hex digits
    auto *text = static_cast<char *>(
        kox_mempool_create_buf(kox::monitor::text_pool(stack, pool), kAnchorSize));
    if (!text) return KOX_ERR_OUT_OF_MEMORY;
    int n = snprintf(text, kAnchorSize, "#_%x", m->next_anchor - 1);
    if (n < 0 || size_t(n) >= kAnchorSize) return KOX_ERR_BUFFER_OVERFLOW;
    *anchor = text;
    return KOX_OK;
}
