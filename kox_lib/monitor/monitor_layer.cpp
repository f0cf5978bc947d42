// The monitor layer: passes every operation to its base and writes one
// event line per open, close, send and receive into the log file.
#include "host/clock.h"
#include "monitor/line_out.h"
#include "monitor/log_writer.h"
#include "monitor/monitor.h"
#include "monitor/render.h"

#include "core/protocol.h"
#include "host/paths.h"
#include "kox_host.h"
#include "kox_monitor.h"
#include "protocol/command_frame.h"
#include "protocol/reader_layer.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace kox::monitor {
namespace {

constexpr const char *kAutoCloseCaption = "Auto-close on kox_destroy";

std::string_view mode_name(uint32_t mode) {
    switch (mode) {
    case KOX_MODE_CONTINUOUS:
        return "Continuous";
    case KOX_MODE_REPEAT:
        return "Repeat";
    default:
        return "Invalid";
    }
}

// The bytes of a frame (none when it is in its error state).
std::span<const uint8_t> bytes_of(const kox_frame &frame) {
    if (!frame.data || kox_frame_write_err(&frame)) return {};
    return {frame.data, frame.len};
}

// The bytes a reader has not consumed.
std::span<const uint8_t> rest_of(const kox_frame_reader &r) {
    uint32_t n = kox_frame_rest(&r);
    return n ? std::span<const uint8_t>(r.cur, n) : std::span<const uint8_t>();
}

// pass_send_frame also answers KOX_ERR_OUT_OF_MEMORY when the frame could
// not be copied down; then nothing was sent and nothing is logged. A failed
// copy leaves the frame it went into (the base's, or that of the object the
// base hands it on to) in its error state.
bool frame_not_passed(kox_protocol *p, kox_errcode rc) {
    if (rc != KOX_ERR_OUT_OF_MEMORY) return false;
    return kox_frame_write_err(&p->base->send_frm) ||
           kox_frame_write_err(&sending_object(p->base)->send_frm);
}

void end_annotation(Monitor *m, bool success, const char *text) {
    if (m->annotation_depth == 0 || !ensure_log_file(m, m->now)) return;
    LineOut out(m->batch);
    out.put("<summary data-tooltip=\"Contains logs until ");
    write_time_of_day(m, out, m->now);
    if (success)
        out.put("\">");
    else
        out.put("\" class=\"fail\">");
    out.escaped(text ? text : "").put("</summary></details>\n");
    out.finish();
    line_finished(m, m->now, false);
    --m->annotation_depth;
}

kox_errcode monitor_open(kox_protocol *p) {
    Monitor *m = layer_of<Monitor>(p);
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
        LineOut out(m->batch);
        write_line_head(m, out, EventKind::Open, t);
        if (rc == KOX_OK) {
            out.put("Connection opened by ");
        } else {
            write_status(out, rc);
            out.put(" Connection open failed by ");
        }
        out.escaped(program);
        end_line(m, out, t);
    }
    m->ref_time = t;
    return rc;
}

kox_errcode monitor_close(kox_protocol *p) {
    Monitor *m = layer_of<Monitor>(p);
    int64_t t = read_clock(m);
    kox_errcode rc = close_chain(p->base);
    if (ensure_log_file(m, t)) {
        LineOut out(m->batch);
        write_line_head(m, out, EventKind::Close, t);
        if (rc == KOX_OK) {
            out.put("Connection closed");
        } else {
            write_status(out, rc);
            out.put(" Connection close failed");
        }
        end_line(m, out, t);
        close_log_file(m);
    }
    m->ref_time = t;
    return rc;
}

void log_invalid_frame(Monitor *m, int64_t t, kox_errcode rc) {
    std::span<const uint8_t> frame = bytes_of(m->proto.send_frm);
    LineOut out(m->batch);
    write_line_head(m, out, EventKind::Send, t);
    out.put("Invalid Frame: ").hex_bytes(frame);
    write_status(out, rc);
    end_line(m, out, t, true);
    if (frame.empty() || frame[0] != KOX_MODE_BREAK) m->ref_time = t;
}

void log_break(Monitor *m, int64_t t) {
    // The delay of the next line still counts from the command broken.
    LineOut out(m->batch);
    write_line_head(m, out, EventKind::Break, t);
    out.put("Break Continuous/Repeat Mode");
    end_line(m, out, t);
}

void log_command(Monitor *m, int64_t t, kox_errcode rc, const CommandHeader &cmd,
                 std::span<const uint8_t> params) {
    LineOut out(m->batch);
    write_line_head(m, out, EventKind::Send, t);
    write_tail(out, m->send_tail, {cmd.code, cmd.mode, rc, cmd.timeout, params}, [&] {
        write_command(m, out, cmd.code);
        if (cmd.mode != KOX_MODE_NORMAL)
            out.put("<span class=\"mode\">").text(mode_name(cmd.mode)).put(" Mode</span>");
        if (!params.empty()) write_payload(out, params);
        write_status(out, rc);
        if (cmd.timeout != KOX_TIMEOUT_INFINITE)
            write_timeout(out, TimeoutKind::Command, cmd.timeout);
    });
    end_line(m, out, t, true);
    m->ref_time = t;
}

// Sends the monitor's frame on. When only objects that hand frames on lie
// between the monitor and the reader protocol layer, the layer gets the
// command directly (the frame would only have been copied down to it), as
// kox_exec_cmd does; otherwise pass_send_frame copies it down.
kox_errcode send_on(kox_protocol *p, const CommandHeader *cmd, std::span<const uint8_t> params) {
    kox_protocol *to = sending_object(p->base);
    if (cmd && to->opened && reader::sends_commands(to))
        return reader::send_command(to, Command{*cmd, params});
    return pass_send_frame(p);
}

kox_errcode monitor_send_frame(kox_protocol *p) {
    Monitor *m = layer_of<Monitor>(p);
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    kox_frame_reader r;
    kox_frame_reader_start(&r, &p->send_frm);
    CommandHeader cmd = read_command_header(&r);
    bool whole = !kox_frame_read_err(&r);
    std::span<const uint8_t> params = rest_of(r);
    kox_errcode rc = send_on(p, whole ? &cmd : nullptr, params);
    if (frame_not_passed(p, rc) || idle(m)) return rc;
    int64_t t = read_clock(m); // the end of the lower send
    if (!ensure_log_file(m, t)) return rc;
    if (!whole)
        log_invalid_frame(m, t, rc);
    else if (cmd.mode == KOX_MODE_BREAK)
        log_break(m, t);
    else
        log_command(m, t, rc, cmd, params);
    return rc;
}

kox_errcode monitor_recv_any_frame(kox_protocol *p, uint32_t timeout) {
    Monitor *m = layer_of<Monitor>(p);
    if (!p->base) return KOX_ERR_NOT_IMPLEMENTED;
    kox_errcode rc = pass_recv_any_frame(p, timeout);
    // The payload could not be had: nothing to log.
    if (kox_frame_write_err(&p->recv_frm) || idle(m)) return rc;
    int64_t t = read_clock(m);
    if (!ensure_log_file(m, t)) return rc;
    std::span<const uint8_t> payload = bytes_of(p->recv_frm);
    LineOut out(m->batch);
    write_line_head(m, out, EventKind::Recv, t);
    write_tail(out, m->recv_tail, {0, 0, rc, timeout, payload}, [&] {
        if (rc == KOX_OK)
            out.put("<span class=\"ok\">OK</span>");
        else
            write_status(out, rc);
        if (!payload.empty()) write_payload(out, payload);
        if (timeout != KOX_TIMEOUT_INFINITE) write_timeout(out, TimeoutKind::Poll, timeout);
    });
    end_line(m, out, t);
    return rc;
}

} // namespace

kox_errcode monitor_destroy(kox_protocol *p) {
    Monitor *m = layer_of<Monitor>(p);
    // Blocks that cannot be written (no log file) are dropped.
    while (m->annotation_depth > 0) {
        uint32_t before = m->annotation_depth;
        end_annotation(m, true, kAutoCloseCaption);
        if (m->annotation_depth == before) break;
    }
    close_log_file(m);
    // The batch, the configured path and the id frame go with the record.
    return destroy_layer<Monitor>(p);
}

namespace {

// The walks go past a monitor while it is idle(): its own send and receive
// slots then hand the frame on and log nothing. A send and its receive each
// ask afresh, as those slots do, so the walks decide what the slots would.
bool passes_on_while_idle(const kox_protocol *p) {
    return idle(layer_of<Monitor>(p));
}

constexpr PassingQuery kIdleQuery{monitor_destroy, passes_on_while_idle};

} // namespace

} // namespace kox::monitor

using kox::monitor::Monitor;

KOX_API kox_protocol *kox_create_monitor(void) {
    kox::monitor::LogMode mode = kox::monitor::read_log_mode();
    Monitor *m = kox::layer_new<Monitor>(KOX_PROTOCOL_MONITOR);
    if (!m) return nullptr;
    m->proto.open = kox::monitor::monitor_open;
    m->proto.close = kox::monitor::monitor_close;
    // KOX_LOGS=disabled is read once, here: such a monitor only passes frames
    // on, without reading the clock or the command header.
    bool logs = mode != kox::monitor::LogMode::Disabled;
    m->proto.send_frame = logs ? kox::monitor::monitor_send_frame : kox::pass_send_frame;
    m->proto.recv_any_frame =
        logs ? kox::monitor::monitor_recv_any_frame : kox::pass_recv_any_frame;
    m->proto.destroy = kox::monitor::monitor_destroy;
    kox::register_passing_query(&kox::monitor::kIdleQuery);
    m->log_mode = mode;
    // Logs nobody asked for are bounded; KOX_LOGS=enabled is asked for.
    m->day_limit = mode == kox::monitor::LogMode::Default ? KOX_LOG_DAY_LIMIT_DEFAULT : 0;
    m->zone_west = kox::monitor::standard_zone_west();
    m->clock_offset = kox::host::wall_ms() - int64_t(kox::host::tick_ms());
    return &m->proto;
}

KOX_API void kox_annotation_start(kox_protocol *stack) {
    Monitor *m = kox::monitor::find_monitor(stack);
    if (!m) return;
    int64_t t = kox::monitor::read_clock(m);
    if (!kox::monitor::ensure_log_file(m, t)) return;
    // Goes out with the next line: a block without lines shows nothing.
    kox::monitor::LineOut out(m->batch);
    out.put("<details>\n");
    out.finish();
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
