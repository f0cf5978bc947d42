// Command execution: the functions applications call to run reader
// commands through any stack that holds a reader protocol layer.
#include "kox_cmd.h"

#include "core/bytes.h"
#include "core/protocol.h"
#include "protocol/command_codes.h"
#include "protocol/command_frame.h"
#include "protocol/reader_layer.h"

#include <span>

namespace kox {
namespace {

// These travel down as command timeouts, not as receive timeouts. The calls that use them wait
// with KOX_TIMEOUT_INFINITE, so in the reader protocol layer it is the command's own budget that
// ends the wait, with KOX_ERR_CMD_TIMEOUT.
constexpr uint32_t kGetInfoTimeout = 50;
constexpr uint32_t kCfgGetTimeout = 100;
constexpr uint32_t kCfgSetTimeout = 2000;
constexpr uint32_t kGetMessageTimeout = 100;

// Length byte plus the longest value.
constexpr uint32_t kCfgResponseSize = KOX_CFG_VALUE_MAX_LEN + 1;

// Writes `cmd` into p's send_frm and sends it.
kox_errcode send_frame_of(kox_protocol *p, const Command &cmd) {
    kox_frame *f = &p->send_frm;
    write_command_header(f, cmd.mode, cmd.code, cmd.timeout);
    kox_frame_write(f, cmd.params.data(), static_cast<uint32_t>(cmd.params.size()));
    // Neither write above is checked on its own; a failure of the header or of the parameters
    // shows in this one test.
    if (kox_frame_write_err(f)) {
        // Starts afresh so that no half-written command stays behind in p->send_frm.
        kox_frame_write_start(f);
        return KOX_ERR_OUT_OF_MEMORY;
    }
    return kox_send_frame(p);
}

// When only objects that hand frames on lie between p and the reader
// protocol layer, the layer gets the command directly: the command frame
// would only have been copied down to it.
kox_errcode send_command(kox_protocol *p, uint32_t mode, uint16_t code, const uint8_t *params,
                         uint32_t params_len, uint32_t timeout) {
    // Tested before the path is chosen, so both paths refuse the same input. write_command_header
    // keeps only the low byte of the mode: 0x101 would go out as 0x01. Null parameters are fine
    // with length 0, which kox_break_cmd relies on.
    if (!p || (params_len > 0 && !params) || params_len > codes::kMaxParamsLen ||
        mode > codes::kMaxModeByte)
        return KOX_ERR_INVALID_API_CALL;
    Command cmd{{mode, code, timeout}, {params, params_len}};
    kox_protocol *to = sending_object(p);
    // The direct call skips the checks of kox_send_frame, so it needs an opened layer with its own
    // send slot. Otherwise the command goes through p as an ordinary frame.
    if (!to->opened || !reader::sends_commands(to)) return send_frame_of(p, cmd);
    // p may be another object than `to`, and reader::send_command empties only the frame of `to`.
    // Emptying this one leaves p as a regular send would.
    kox_frame_write_start(&p->send_frm);
    return reader::send_command(to, cmd);
}

// A null buffer is accepted only when it claims no room.
bool valid_buffer(const uint8_t *resp, uint32_t size) {
    return resp || size == 0;
}

// The caller's response buffer; valid_buffer() holds for it.
std::span<uint8_t> response_buffer(uint8_t *resp, uint32_t size) {
    return resp ? std::span<uint8_t>{resp, size} : std::span<uint8_t>{};
}

// Copies the payload in p->recv_frm to the caller's buffer.
kox_errcode copy_payload(const kox_protocol *p, std::span<uint8_t> resp, uint32_t *len) {
    const kox_frame *f = &p->recv_frm;
    if (kox_frame_write_err(f)) return KOX_ERR_FRAMEFORMAT;
    auto size = static_cast<uint32_t>(resp.size());
    // Without `len` the payload must fill the buffer exactly; a short one
    // leaves the buffer untouched, a long one fills it and is refused.
    if (!len && f->len < size) return KOX_ERR_PAYLOAD_FORMAT;
    // With `len` and a 4-byte buffer, a 3-byte payload gives *len = 3 and KOX_OK; a 6-byte payload
    // gives its first 4 bytes, *len = 4 and KOX_ERR_BUFFER_OVERFLOW. So *len counts the bytes
    // copied, not the payload's full length.
    uint32_t n = f->len < size ? f->len : size;
    copy_bytes(resp.data(), f->data, n);
    if (!len) return f->len == size ? KOX_OK : KOX_ERR_PAYLOAD_FORMAT;
    *len = n;
    return f->len > size ? KOX_ERR_BUFFER_OVERFLOW : KOX_OK;
}

// An error or a status from the reader is returned as it is, before `resp` or `len` is touched;
// the payload of such a response is not copied.
kox_errcode receive(kox_protocol *p, std::span<uint8_t> resp, uint32_t *len, uint32_t timeout) {
    kox_errcode rc = kox_recv_any_frame(p, timeout);
    if (rc != KOX_OK) return rc;
    return copy_payload(p, resp, len);
}

} // namespace
} // namespace kox

KOX_API kox_errcode kox_exec_cmd(kox_protocol *p, uint16_t cmd, const uint8_t *params,
                                 uint32_t params_len, uint8_t *resp, uint32_t resp_size,
                                 uint32_t *resp_len, uint32_t cmd_timeout) {
    // Checked before sending: a refusal after the send would leave a command pending whose
    // response nobody fetches. A null `p` is refused by send_command, so receive() never sees one.
    if (!kox::valid_buffer(resp, resp_size)) return KOX_ERR_INVALID_API_CALL;
    kox_errcode rc = kox::send_command(p, KOX_MODE_NORMAL, cmd, params, params_len, cmd_timeout);
    if (rc != KOX_OK) return rc;
    return kox::receive(p, kox::response_buffer(resp, resp_size), resp_len, KOX_TIMEOUT_INFINITE);
}

// Sends only; the response is fetched with kox_recv_cmd. Until then the reader protocol layer
// refuses a further command other than a break. For the continuous and repeat modes it replaces
// `cmd_timeout` by an infinite one.
KOX_API kox_errcode kox_send_cmd(kox_protocol *p, uint16_t cmd, const uint8_t *params,
                                 uint32_t params_len, uint32_t cmd_timeout, uint32_t mode) {
    return kox::send_command(p, mode, cmd, params, params_len, cmd_timeout);
}

KOX_API kox_errcode kox_recv_cmd(kox_protocol *p, uint8_t *resp, uint32_t resp_size,
                                 uint32_t *resp_len, uint32_t timeout) {
    // receive() does not test `p`, so it is done here. When `timeout` runs out before the
    // command's own time, the reader protocol layer keeps the command pending and a later call can
    // go on waiting.
    if (!p || !kox::valid_buffer(resp, resp_size)) return KOX_ERR_INVALID_API_CALL;
    return kox::receive(p, kox::response_buffer(resp, resp_size), resp_len, timeout);
}

KOX_API kox_errcode kox_break_cmd(kox_protocol *p) {
    // Code and timeout are placeholders: the reader protocol layer puts in its own break code and
    // awaits no response. It refuses a break while a normal-mode command is pending.
    return kox::send_command(p, KOX_MODE_BREAK, 0x0000, nullptr, 0, 0);
}

KOX_API kox_errcode kox_exec_Sys_CfgGetValue(kox_protocol *p, uint16_t key, uint8_t value_id,
                                             uint8_t *value, uint32_t size, uint32_t *len) {
    const uint8_t params[] = {static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key), value_id};
    uint8_t resp[kox::kCfgResponseSize];
    uint32_t resp_len = 0;
    kox_errcode rc = kox_exec_cmd(p, kox::codes::kSysCfgGetValue, params, sizeof params, resp,
                                  sizeof resp, &resp_len, kox::kCfgGetTimeout);
    if (rc != KOX_OK) return rc;
    // The first byte gives the value's length and must match the rest: 03 AA BB CC has resp_len 4
    // and resp[0] 3. The empty response is tested first because resp[0] would then be unset.
    if (resp_len == 0 || resp[0] != resp_len - 1) return KOX_ERR_PAYLOAD_FORMAT;
    uint32_t n = resp[0];
    if (n > size) return KOX_ERR_INVALID_API_CALL;
    // n is at most `size` here, so with size 0 the value is empty and there is nothing to copy.
    if (!value) return size == 0 ? KOX_OK : KOX_ERR_INVALID_API_CALL;
    // Without `len` the caller could not learn of a shorter value, so it must fill the buffer
    // exactly, as in copy_payload.
    if (len)
        *len = n;
    else if (n != size)
        return KOX_ERR_PAYLOAD_FORMAT;
    kox::copy_bytes(value, resp + 1, n);
    return KOX_OK;
}

KOX_API kox_errcode kox_exec_Sys_CfgSetValue(kox_protocol *p, uint16_t key, uint8_t value_id,
                                             const uint8_t *value, uint32_t len) {
    // Keeps the copy below inside the fixed-size `params`.
    if (len > KOX_CFG_VALUE_MAX_LEN || (len > 0 && !value)) return KOX_ERR_INVALID_API_CALL;
    uint8_t params[4 + KOX_CFG_VALUE_MAX_LEN];
    params[0] = static_cast<uint8_t>(key >> 8);
    params[1] = static_cast<uint8_t>(key);
    params[2] = value_id;
    params[3] = static_cast<uint8_t>(len);
    kox::copy_bytes(params + 4, value, len);
    // Key 0x0102, id 5 and value AA BB go out as 01 02 05 02 AA BB, len + 4 = 6 bytes. With no
    // buffer and no length pointer, a response that carries any payload is refused with
    // KOX_ERR_PAYLOAD_FORMAT.
    return kox_exec_cmd(p, kox::codes::kSysCfgSetValue, params, len + 4, nullptr, 0, nullptr,
                        kox::kCfgSetTimeout);
}

KOX_API kox_errcode kox_exec_Sys_GetInfo(kox_protocol *p, uint8_t *info) {
    uint32_t len = 0;
    kox_errcode rc = kox_exec_cmd(p, kox::codes::kSysGetInfo, nullptr, 0, info, KOX_SYS_INFO_LEN,
                                  &len, kox::kGetInfoTimeout);
    if (rc != KOX_OK) return rc;
    // Passing `len` lets a short response through kox_exec_cmd, so it is refused here; `info` has
    // then been partly overwritten.
    return len == KOX_SYS_INFO_LEN ? KOX_OK : KOX_ERR_PAYLOAD_FORMAT;
}

KOX_API kox_errcode kox_exec_AR_GetMessage(kox_protocol *p, uint8_t *type, uint8_t *msg,
                                           uint32_t size, uint32_t *len) {
    // Checked before sending: fetching a message takes it out of the reader.
    if (!kox::valid_buffer(msg, size)) return KOX_ERR_INVALID_API_CALL;
    kox_errcode rc = kox_send_cmd(p, kox::codes::kArGetMessage, nullptr, 0, kox::kGetMessageTimeout,
                                  KOX_MODE_NORMAL);
    if (rc != KOX_OK) return rc;
    // The payload is parsed in place in p->recv_frm, so the type and length bytes never pass
    // through the caller's buffer.
    rc = kox_recv_any_frame(p, KOX_TIMEOUT_INFINITE);
    if (rc != KOX_OK) return rc;

    kox_frame_reader r;
    kox_frame_reader_start(&r, &p->recv_frm);
    uint32_t msg_type = kox_frame_read_int8(&r);
    uint32_t m = kox_frame_read_int8(&r);
    const uint8_t *bytes = kox_frame_reader_next(&r, m);
    // The payload must be type, length and exactly that many bytes: 05 02 AA BB is type 5 with a
    // 2-byte message, while one more byte behind it is an error.
    if (!bytes || !kox_frame_read_eof(&r)) return KOX_ERR_PAYLOAD_FORMAT;
    // A message that does not fit is refused whole; `msg`, `type` and `len` stay unwritten.
    if (m > size) return KOX_ERR_BUFFER_OVERFLOW;
    kox::copy_bytes(msg, bytes, m);
    if (type) *type = static_cast<uint8_t>(msg_type);
    if (len) *len = m;
    return KOX_OK;
}
